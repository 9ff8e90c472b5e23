#include "networksettings.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

namespace {
// "socks5://host" in the proxy key asks for a SOCKS5 proxy; anything else is an HTTP proxy.
const char* const socksPrefix = "socks5://";

bool isSocksProxy(const QString& host)
{
    return host.trimmed().startsWith(QLatin1String(socksPrefix), Qt::CaseInsensitive);
}

QString proxyHostName(const QString& host)
{
    const QString trimmed = host.trimmed();
    return isSocksProxy(trimmed) ? trimmed.mid(int(qstrlen(socksPrefix))) : host;
}
}  // namespace

QString proxyText(const QString& host, const QString& port, const QString& user, const QString& password,
                  bool forLog)
{
    // A password without a user name cannot be written in this form; it is left out.
    QString text = user;
    if (!password.isEmpty() && !user.isEmpty() && !forLog)
        text += ":" + password;
    if (!user.isEmpty())
        text += "@";
    text += proxyHostName(host) + ":" + port;
    return isSocksProxy(host) ? QLatin1String(socksPrefix) + text : text;
}

QString proxyText(const NetworkSettings& settings, bool forLog)
{
    return proxyText(settings.proxyHost, settings.proxyPort, settings.proxyUser, settings.proxyPassword, forLog);
}

void applyNetworkProxy(QNetworkAccessManager* manager, const NetworkSettings& settings)
{
    if (!manager || !settings.hasProxy())
        return;
    const auto type = isSocksProxy(settings.proxyHost) ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    manager->setProxy(QNetworkProxy(type, proxyHostName(settings.proxyHost), quint16(settings.proxyPort.toInt()),
                                    settings.proxyUser, settings.proxyPassword));
}
