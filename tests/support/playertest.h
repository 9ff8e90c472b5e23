// What the Player's own tests share: its state names and the Player's messages, which are many:
// kept, and shown only for a test that failed. A free port for a test server is in testports.h.
#pragma once

#include <QMetaEnum>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include "player.h"
#include "testports.h"

inline QString stateName(Player::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<Player::State>().valueToKey(int(state)));
}

inline QMutex g_logMutex;
inline QStringList g_log;
inline QtMessageHandler g_previousHandler = nullptr;

// Install with g_previousHandler = qInstallMessageHandler(keepMessage); SONETRA_TEST_VERBOSE
// passes every message on at once.
inline void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append(message);
    }
    if (qEnvironmentVariableIsSet("SONETRA_TEST_VERBOSE") || type != QtDebugMsg)
        g_previousHandler(type, context, message);
}
