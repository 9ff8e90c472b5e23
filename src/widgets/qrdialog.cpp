/*
 * Passes a dialog's parent on to QDialog and gives a widget a shadow, replacing any earlier
 * effect.
 */
#include "qrdialog.h"

#include <QGraphicsDropShadowEffect>

QRDialog::QRDialog(QWidget* parent) : QDialog(parent) {}

void addDropShadow(QWidget* widget)
{
    auto* effect = new QGraphicsDropShadowEffect();
    effect->setBlurRadius(2.0);
    effect->setOffset(3.0, 3.0);
    widget->setGraphicsEffect(effect);
}
