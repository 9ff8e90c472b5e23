// The frameless dialog shown while a station connects and prebuffers.
#pragma once

#include "qrdialog.h"

namespace Ui {
class ConnectionProgress;
}

class ConnectionProgress : public QRDialog {
    Q_OBJECT
public:
    ConnectionProgress(QString title, QWidget* parent);
    ~ConnectionProgress() override;

    void setURL(const QString& text);        // the URL being tried, or a status line
    void setRadioTitle(const QString& text);  // the station's title

    Ui::ConnectionProgress* ui;

public slots:
    void OnConnectionProgressUpdate(int pProgress);  // 0..1000
    void OnConnectionEstablished();
    void OnConnectionFailed();
    void on_pbCancel_clicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitContent();
};
