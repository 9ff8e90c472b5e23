/*
 * Polls for a system tray on a timer and emits a signal only when the answer differs from the
 * remembered one.
 */
#include "traywatcher.h"

#include <QDebug>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
// A look at the tray costs one round trip to the display server.
const int checkIntervalMs = 2000;
}  // namespace

TrayWatcher::TrayWatcher(QObject* parent)
    : QObject(parent), timer(new QTimer(this)), trayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    qDebug() << (trayAvailable ? "A system tray is available" : "No system tray: closing the window quits");
    connect(timer, &QTimer::timeout, this, &TrayWatcher::check);
    timer->start(checkIntervalMs);
}

void TrayWatcher::check()
{
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
    if (now == trayAvailable)
        return;
    // Stored before the signal goes out, so a slot that calls available() already gets the new
    // answer.
    trayAvailable = now;
    qDebug() << (now ? "A system tray appeared" : "The system tray went away");
    emit availabilityChanged(now);
}
