// How this player reaches the network: the proxy from sonetra.cfg, as a value handed to the audio
// session and to every Qt network manager, never kept in a process-wide variable.
#pragma once

#include <QString>

class QNetworkAccessManager;

struct NetworkSettings {
    // "host" for an HTTP proxy, "socks5://host" for a SOCKS5 one; empty: no proxy.
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    QString proxyPassword;

    bool hasProxy() const { return !proxyHost.isEmpty(); }
};

// The proxy text the audio library gets: user:password@host:port, user@host:port or host:port,
// with "socks5://" in front when the proxy key names a SOCKS5 proxy ("socks5://host").
// With forLog the password part is left out, so the text can be logged.
QString proxyText(const QString& host, const QString& port, const QString& user, const QString& password,
                  bool forLog);
QString proxyText(const NetworkSettings& settings, bool forLog);

// Gives the manager the configured HTTP or SOCKS5 proxy; with no proxy host Qt's default applies.
void applyNetworkProxy(QNetworkAccessManager* manager, const NetworkSettings& settings);
