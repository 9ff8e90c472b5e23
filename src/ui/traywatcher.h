// Tells when a system tray appears or goes away while the player runs. The toolkit docks the
// tray icon into a tray that appears late by itself, but says nothing when one comes or goes;
// the window needs to know, because without a tray a hidden window could never be reached again.
#pragma once

#include <QObject>

class QTimer;

class TrayWatcher : public QObject {
    Q_OBJECT
public:
    explicit TrayWatcher(QObject* parent = nullptr);
    bool available() const { return trayAvailable; }

signals:
    void availabilityChanged(bool available);

private slots:
    void check();

private:
    QTimer* timer;
    bool trayAvailable;
};
