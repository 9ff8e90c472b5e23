// The common base of the player's own dialogs, and the drop shadow they all share.
#pragma once

#include <QDialog>

class QRDialog : public QDialog {
    Q_OBJECT
public:
    explicit QRDialog(QWidget* parent);
};

// Gives the widget a small drop shadow (blur 2, offset 3/3); the widget owns the effect.
void addDropShadow(QWidget* widget);
