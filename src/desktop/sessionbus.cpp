#include "sessionbus.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QtGlobal>

bool sessionBusAvailable()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo(runtime + "/bus").exists())
            return false;
    }
    return QDBusConnection::sessionBus().isConnected();
}
