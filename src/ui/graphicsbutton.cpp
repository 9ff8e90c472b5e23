#include "graphicsbutton.h"

#include <QPainter>

graphicsButton::graphicsButton(QWidget* parent) : QPushButton(parent) {}

void graphicsButton::paintEvent(QPaintEvent*)
{
    // Until the spectrum drawing exists the widget shows its picture, if any, scaled to fit.
    QPainter painter(this);
    if (image && !image->isNull()) {
        pixmap = QPixmap::fromImage(*image);
        painter.drawPixmap(rect(), pixmap);
    }
    if (!overlayText.isEmpty())
        painter.drawText(rect(), Qt::AlignCenter, overlayText);
}
