// The modal editor of one station: title, playlist address and stream URLs (one per line).
// The record changes only when the user confirms.
#pragma once

#include <QPoint>

#include "networksettings.h"
#include "qrdialog.h"

namespace Ui {
class RadioEdit;
}
class RadioCL;

class RadioEdit : public QRDialog {
    Q_OBJECT
public:
    // The playlist's download goes through the network's proxy.
    RadioEdit(RadioCL* radio, QWidget* parent, const NetworkSettings& network = NetworkSettings());
    ~RadioEdit() override;

    int exec() override;

    Ui::RadioEdit* ui;
    RadioCL* radio;
    QPoint dragPosition;

private slots:
    void on_pbLoadURLs_clicked();
    void on_ePlaylist_textChanged(const QString& arg1);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const NetworkSettings network;
};
