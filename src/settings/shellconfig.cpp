/*
 * Supplies the settings store's names, the data folder and the values read from the configuration
 * file. readShellSettings puts the file in place, reads it and packs the values into one
 * ShellSettings, sending the recordings folder through normaliseRecordingPath and the four service
 * addresses through configuredAddress. The functions share no variables of their own; makeRadioUID
 * seeds the C library's process-wide random generator.
 */
#include "shellconfig.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QTime>
#include <cstdlib>

#include "configfile.h"
#include "onlineaddresses.h"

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

QString standardDataFolder()
{
    // Qt puts the writable location first in this list, and the home folder stands in when the
    // list is empty.
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    return QDir::toNativeSeparators((locations.isEmpty() ? QDir::homePath() : locations.first()) + "/");
}

ShellSettings readShellSettings(const QString& dataFolder)
{
    ShellSettings settings;
    settings.dataFolder = dataFolder;
    // Plain concatenation, so dataFolder must already end in a separator.
    const QString cfgPath = dataFolder + "sonetra.cfg";
    // Has to run before the read below, which would otherwise find no file on a first start.
    ConfigFile::createFromDefault(cfgPath, ":/sonetra.cfg");
    const ConfigFile cfg = ConfigFile::read(cfgPath);
    settings.network.proxyHost = cfg.value("proxy", "").toString();
    settings.network.proxyPort = cfg.value("proxyport", "").toString();
    settings.network.proxyUser = cfg.value("proxyuser", "").toString();
    settings.network.proxyPassword = cfg.value("proxypass", "").toString();

    settings.visualPlugin = cfg.value("visual", defaultVisualPlugin()).toString();
    qDebug() << "visualPlugin=" << settings.visualPlugin;

    settings.recordingPath = normaliseRecordingPath(cfg.value("recpath", "").toString());
    settings.loudness = cfg.value("loudness").toString();
    qDebug() << "Recording path =" << settings.recordingPath;

    settings.versionServer = configuredAddress(cfg, "versionurl", builtInVersionServer());
    settings.pingServer = configuredAddress(cfg, "pingurl", builtInPingServer());
    settings.homePage = configuredAddress(cfg, "homeurl", builtInHomePage());
    settings.directoryServer = configuredAddress(cfg, "directoryurl", QString());
    return settings;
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
    // Strips all trailing separators so that exactly one can be put back: "/music//" becomes
    // "/music" and then "/music/". The size test keeps a lone "/" from being emptied and mistaken
    // for an unset value.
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
    // The seed is the number of milliseconds since midnight, from 0 to 86399999.
    std::srand(unsigned(QTime(0, 0).msecsTo(QTime::currentTime())));
    QString uid;
    // A remainder of 0 gives A and 25 gives Z.
    for (int i = 0; i < 20; ++i)
        uid += QChar('A' + std::rand() % 26);
    return uid;
}
