/*
 * Supplies the addresses of the online services. configuredAddress() picks the configured or the
 * fallback text and checkedAddress() validates and encodes it, so built-in values are checked like
 * hand-written ones. serviceAddress() works on that checked result and adds a default path where
 * there is none.
 */
#include "onlineaddresses.h"

#include <QDebug>
#include <QSettings>
#include <QUrl>

#include "configfile.h"

// The build passes these to this file only; see src/CMakeLists.txt.
QString builtInVersionServer() { return QStringLiteral(SONETRA_VERSION_URL); }
QString builtInPingServer() { return QStringLiteral(SONETRA_PING_URL); }
QString builtInHomePage() { return QStringLiteral(SONETRA_HOME_URL); }

namespace {

// A query or fragment is refused as well, because a path or a query is later appended to the
// address as plain text.
bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty() &&
           !url.hasQuery() && !url.hasFragment();
}

}  // namespace

QString configuredAddress(const QSettings& cfg, const QString& key, const QString& fallback)
{
    // contains() decides, not the value, so a key left empty switches the service off instead of
    // bringing back the fallback.
    return checkedAddress(key, cfg.contains(key) ? cfg.value(key).toString() : fallback);
}

QString configuredAddress(const ConfigFile& cfg, const QString& key, const QString& fallback)
{
    return checkedAddress(key, cfg.value(key, fallback).toString());
}

QString checkedAddress(const QString& key, const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return QString();
    const QUrl url(value, QUrl::StrictMode);
    if (!isWebAddress(url)) {
        // A user name and password in the address stay out of the log.
        qDebug() << key << "is not an http or https address of a server; that service stays off:"
                 << url.toDisplayString(QUrl::RemoveUserInfo);
        return QString();
    }
    // Returned fully encoded, so the text parses again under the strict mode used by
    // serviceAddress().
    return url.toString(QUrl::FullyEncoded);
}

QString serviceAddress(const QString& address, const QString& defaultPath)
{
    const QString path = QUrl(address, QUrl::StrictMode).path();
    if (!path.isEmpty() && path != "/")
        return address;
    QString base = address;
    while (base.endsWith('/'))
        base.chop(1);
    return base + defaultPath;
}
