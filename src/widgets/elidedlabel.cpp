#include "elidedlabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text)
{
    whole = text;
    fit();
}

void ElidedLabel::setMaxLines(int count)
{
    lines = qMax(1, count);
    updateGeometry();
    fit();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A descent more than the lines need: the selectable label lays its text out as a document,
    // which starts a little lower and would cut the last line's descenders.
    const QMargins m = contentsMargins();
    const int height = lines * fontMetrics().lineSpacing() + fontMetrics().descent() + m.top() + m.bottom() + 2 * margin();
    return QSize(fontMetrics().averageCharWidth() * 8, height);
}

// Nothing of the text: the layout gives the label the same room whatever it shows.
QSize ElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 30, minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        fit();
    }
}

// Lays the whole text out in the label's width as the label would; what does not fit into the
// first lines is cut into the last one with an ellipsis. The lines are joined with line breaks
// so that the label wraps exactly there.
void ElidedLabel::fit()
{
    const int width = qMax(1, contentsRect().width() - 2 * margin());
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    bool cut = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (shown.size() == lines - 1) {
            const QString rest = whole.mid(line.textStart()).simplified();
            const QString last = fontMetrics().elidedText(rest, Qt::ElideRight, width);
            cut = last != rest || whole.mid(line.textStart()).contains('\n');
            shown << last;
            break;
        }
        shown << whole.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    elided = cut;
    QLabel::setText(cut ? shown.join('\n') : whole);
    setToolTip(cut ? whole : QString());
}
