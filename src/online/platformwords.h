// The platform's name in what the online services send: the user agents, the ping's query and
// the name of the version file. The maker's server tells the builds apart by these words.
#pragma once

#include <QString>

#ifdef Q_OS_WIN
inline QString onlinePlatformWord() { return QStringLiteral("Win"); }
inline QString onlinePlatformQuery() { return QStringLiteral("WIN"); }
#else
inline QString onlinePlatformWord() { return QStringLiteral("Linux"); }
inline QString onlinePlatformQuery() { return QStringLiteral("LINUX"); }
#endif
