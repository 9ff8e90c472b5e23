// Where the online services talk to: the server of the version check, the server of the usage
// ping and the home page. Each is a build setting that is empty unless the build sets it, and an
// optional sonetra.cfg key (versionurl, pingurl, homeurl) overrides it. An empty address turns
// that service off, so a default build never contacts anybody.
#pragma once

#include <QString>

class ConfigFile;
class QSettings;

QString builtInVersionServer();
QString builtInPingServer();
QString builtInHomePage();

// The value of key in the configuration when the key is there (even empty), else fallback.
// Anything but an http or https address with a host is refused with a log line and gives "":
// a file: or other address must not turn a conversation with a server into something else.
QString configuredAddress(const QSettings& cfg, const QString& key, const QString& fallback);
QString configuredAddress(const ConfigFile& cfg, const QString& key, const QString& fallback);
// The check both apply, to the text found for key.
QString checkedAddress(const QString& key, const QString& text);

// The address of a service's request: a checked address with a path of its own is used as it
// is; a bare server ("http://host", "http://host/") gets `defaultPath` (which begins with "/").
QString serviceAddress(const QString& address, const QString& defaultPath);
