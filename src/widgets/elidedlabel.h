// A label of a fixed number of lines (two unless told otherwise): a longer text is cut at the end
// of the last line with an ellipsis and shown whole in the tooltip, so that a long title never
// changes the label's height or pushes the rest of the window about. text() is the whole text.
#pragma once

#include <QLabel>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // These hide QLabel's own: the label keeps the whole text and shows what fits.
    void setText(const QString& text);
    QString text() const { return whole; }

    int maxLines() const { return lines; }
    void setMaxLines(int count);
    // Whether the shown text is cut.
    bool isElided() const { return elided; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapping QLabel grows with its text; this one keeps its height.
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return minimumSizeHint().height(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString whole;
    int lines = 2;
    bool elided = false;
};
