/*
 * Settles through the environment whether the D-Bus library may look for a session bus, and
 * reports whether one is connected.
 */
#include "sessionbus.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QtGlobal>

void preventSessionBusLaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime + "/bus").exists())
        return;  // the library finds the user's bus there by itself
    // An address already set is never overwritten.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

bool sessionBusAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}
