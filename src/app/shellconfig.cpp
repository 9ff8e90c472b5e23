#include "shellconfig.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QStandardPaths>
#include <QTime>
#include <cstdlib>

// Read once from sonetra.cfg while the main window is built (the proxy) and set by the entry
// (the data folder); the window, the station library and the tests read them.
QString proxyHost;
QString proxyPort;
QString proxyUser;
QString proxyPassword;
QString appDataPath;

QString settingsOrganization() { return QStringLiteral("sonetra.example"); }

QString settingsApplication() { return QStringLiteral("Sonetra"); }

QString defaultVisualPlugin()
{
#ifdef Q_OS_WIN
    return QStringLiteral("plugins\\vis_spectrum.dll");
#else
    return QStringLiteral("plugins/vis_spectrum.milk");
#endif
}

namespace {
// "socks5://host" in the proxy key asks for a SOCKS5 proxy; anything else is an HTTP proxy.
const QString socksPrefix = QStringLiteral("socks5://");

bool isSocksProxy(const QString& host) { return host.trimmed().startsWith(socksPrefix, Qt::CaseInsensitive); }

QString proxyHostName(const QString& host)
{
    const QString trimmed = host.trimmed();
    return isSocksProxy(trimmed) ? trimmed.mid(socksPrefix.size()) : host;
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
    return isSocksProxy(host) ? socksPrefix + text : text;
}

void applyNetworkProxy(QNetworkAccessManager* manager)
{
    if (!manager || proxyHost.isEmpty())
        return;
    const auto type = isSocksProxy(proxyHost) ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy;
    QNetworkProxy proxy(type, proxyHostName(proxyHost), quint16(proxyPort.toInt()), proxyUser, proxyPassword);
    manager->setProxy(proxy);
}

QString normaliseRecordingPath(const QString& recpath)
{
    QString path = recpath;
#ifdef Q_OS_WIN
    // The INI reader turned the file's doubled backslashes into single ones; the recorder builds
    // its encoder command line from this text and wants them doubled again.
    path.replace("\\", "\\\\");
    if (!path.isEmpty() && !path.endsWith("\\"))
        path += "\\";
#else
    path = QDir::toNativeSeparators(path);
    while (path.endsWith(QDir::separator()) && path.size() > 1)
        path.chop(1);
    if (!path.isEmpty() && !path.endsWith(QDir::separator()))
        path += QDir::separator();
#endif
    if (path.isEmpty()) {
        const QStringList music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation);
        const QString base = music.isEmpty() ? QDir::homePath() : music.first();
        path = QDir::toNativeSeparators(base + "/");
    }
    return path;
}

QString makeRadioUID()
{
    std::srand(unsigned(QTime(0, 0).msecsTo(QTime::currentTime())));
    QString uid;
    for (int i = 0; i < 20; ++i)
        uid += QChar('A' + std::rand() % 26);
    return uid;
}
