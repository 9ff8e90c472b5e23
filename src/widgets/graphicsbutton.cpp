#include "graphicsbutton.h"

#include <QPainter>

graphicsButton::graphicsButton(QWidget* parent) : QPushButton(parent) {}

void graphicsButton::paintEvent(QPaintEvent*)
{
    // The picture covers every pixel, so the panel behind need not be painted first; without a
    // picture the panel shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, image != nullptr);
    // Without a picture the widget stays empty: the button face and the form's caption would
    // only flash up before the main window hands its image over.
    if (!image)
        return;
    pixmap = QPixmap::fromImage(*image);
    // The painter starts with the widget's font and the text colour of its style sheet.
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()), pixmap);
    if (!overlayText.isEmpty())
        painter.drawText(rect(), Qt::AlignCenter, overlayText);
}
