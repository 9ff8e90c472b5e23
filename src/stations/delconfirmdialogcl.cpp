/*
 * A modal question whose two buttons end exec() through accept() or reject(). Set the title before
 * exec(), since the label keeps the last text given to it. Mouse presses and moves go to the
 * window drag helpers, which share dragPosition.
 */
#include "delconfirmdialogcl.h"
#include "windowdrag.h"

#include <QMouseEvent>

#include "ui_delconfirmdialogcl.h"

DelConfirmDialogCL::DelConfirmDialogCL(QWidget* parent)
    : QRDialog(parent), ui(new Ui::DelConfirmDialogCL), dragPosition(0, 0)
{
    ui->setupUi(this);
    // A station's title may come from a downloaded playlist: never read it as rich text.
    ui->lItemTitle->setTextFormat(Qt::PlainText);
    addDropShadow(ui->pbOk);
    addDropShadow(ui->pbCancel);
    addDropShadow(ui->wDelConfirmWidget);
}

DelConfirmDialogCL::~DelConfirmDialogCL() { delete ui; }

void DelConfirmDialogCL::setItemTitle(const QString& title) { ui->lItemTitle->setText(title); }

// Connected by setupUi through its name, so renaming the button or the slot cuts the link.
void DelConfirmDialogCL::on_pbOk_clicked() { accept(); }

void DelConfirmDialogCL::on_pbCancel_clicked() { reject(); }

void DelConfirmDialogCL::mousePressEvent(QMouseEvent* event) { windowDragPress(this, event, dragPosition); }

void DelConfirmDialogCL::mouseMoveEvent(QMouseEvent* event) { windowDragMove(this, event, dragPosition); }
