// Asks before a station or folder is deleted. exec() gives 1 when confirmed, 0 otherwise.
#pragma once

#include <QPoint>

#include "qrdialog.h"

namespace Ui {
class DelConfirmDialogCL;
}

class DelConfirmDialogCL : public QRDialog {
    Q_OBJECT
public:
    explicit DelConfirmDialogCL(QWidget* parent);
    ~DelConfirmDialogCL() override;

    void setItemTitle(const QString& title);

    Ui::DelConfirmDialogCL* ui;
    QPoint dragPosition;

public slots:
    void on_pbOk_clicked();
    void on_pbCancel_clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};
