// The hand-edited configuration file sonetra.cfg, the values the player remembers between runs,
// and the commands that open the data folder, the recordings folder and the help text.
#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSlider>
#include <QUrl>

#include "configfile.h"
#include "mainwindow.h"
#include "onlineaddresses.h"
#include "shellconfig.h"
#include "ui_mainwindow.h"
#include "usageping.h"

// Loads what the window needs at start and saves what it should remember. Hand-edited values come
// from the configuration file, while the identifier, window size, tray notification choice and
// volume live in QSettings. readConfiguration has to run before readSettings, which builds the
// ping address from pingServer, and it needs appDataPath and the Player to exist already.
// writeSettings stores the live state under the keys that readSettings reads at the next start.
void MainWindow::readConfiguration()
{
    const QString cfgPath = appDataPath + "sonetra.cfg";
    ConfigFile::createFromDefault(cfgPath, ":/sonetra.cfg");
    const ConfigFile cfg = ConfigFile::read(cfgPath);
    proxyHost = cfg.value("proxy", "").toString();
    proxyPort = cfg.value("proxyport", "").toString();
    proxyUser = cfg.value("proxyuser", "").toString();
    proxyPassword = cfg.value("proxypass", "").toString();

    visualPlugin = cfg.value("visual", defaultVisualPlugin()).toString();
    qDebug() << "visualPlugin=" << visualPlugin;

    // Levelling draws on both stores: the loudness text from the configuration file, and the
    // on/off switch from QSettings, which counts as on until one is stored.
    player->setLevelling(LevellingSettings::from(
        cfg.value("loudness").toString(),
        QSettings(settingsOrganization(), settingsApplication()).value("levelling", true).toBool(), appDataPath));

    recordingPath = normaliseRecordingPath(cfg.value("recpath", "").toString());
    qDebug() << "Recording path =" << recordingPath;

    versionServer = configuredAddress(cfg, "versionurl", builtInVersionServer());
    pingServer = configuredAddress(cfg, "pingurl", builtInPingServer());
    homePage = configuredAddress(cfg, "homeurl", builtInHomePage());
    directoryServer = configuredAddress(cfg, "directoryurl", QString());

    // The library keeps using the text it is given, so it must outlive this function.
    static QByteArray bassProxy;
    // Without a host the other proxy values are ignored, and the null pointer tells the library to
    // connect directly.
    if (proxyHost.isEmpty()) {
        BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
        return;
    }
    qDebug() << "Proxy=" << proxyHost;
    if (proxyUser.isEmpty() && !proxyPassword.isEmpty())
        qDebug() << "proxypass is ignored without proxyuser";
    // Two texts are built from the same values: the one made with true goes to the log, the one
    // made with false goes to the library and is not logged.
    const QString logged = proxyText(proxyHost, proxyPort, proxyUser, proxyPassword, true);
    qDebug() << "BASSProxy=" << logged;
    qDebug() << "BASSProxy=" << logged.toLatin1();
    bassProxy = proxyText(proxyHost, proxyPort, proxyUser, proxyPassword, false).toLatin1();
    if (!BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, bassProxy.constData()))
        qDebug() << "The proxy setting was refused, BassError=" << BASS_ErrorGetCode();
}

// Gives true only when no identifier was stored and a new one had to be made.
bool MainWindow::readSettings()
{
    qDebug() << "readSettings";
    bool created = false;
    {
        QSettings settings(settingsOrganization(), settingsApplication());
        RadioUID = settings.value("UID", "").toString();
        if (RadioUID.isEmpty()) {
            RadioUID = makeRadioUID();
            created = true;
        }
    }
    qDebug() << "RadioUID=" << RadioUID;
    pingURL = UsagePing::url(pingServer, RadioUID);
    {
        QSettings settings(settingsOrganization(), settingsApplication());
        // Written at every start, whether the identifier is new or was just read back.
        settings.setValue("UID", RadioUID);
    }

    QSettings settings(settingsOrganization(), settingsApplication());
    const int winWidth = settings.value("WinWidth", -1).toInt();
    const int winHeight = settings.value("WinHeight", -1).toInt();
    trayNotif = settings.value("traynotif", true).toBool();
    volume = settings.value("volume", 0.5f).toFloat();
    // -1 means never stored; unless both sizes are there, the window keeps the size it has from
    // the form.
    if (winWidth != -1 && winHeight != -1)
        resize(winWidth, winHeight);
    return created;
}

void MainWindow::writeSettings()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.setValue("WinWidth", width());
    settings.setValue("WinHeight", height());
    settings.setValue("traynotif", trayNotif);
    // The volume is asked for at this moment, not taken from the volume member that readSettings
    // filled.
    settings.setValue("volume", getCurrentVolume());
}

void MainWindow::showSettings()
{
    qDebug() << "showSettings";
    // Opens the folder that holds sonetra.cfg, not the file itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(appDataPath));
}

void MainWindow::showRecPath()
{
    qDebug() << "showRecPath";
    QDesktopServices::openUrl(QUrl::fromLocalFile(recordingPath));
}

void MainWindow::showHelp()
{
    qDebug() << "showHelp";
    QString help = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + "/readme_eng.txt");
    // An installed player keeps its help with the other documentation.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/sonetra/readme_eng.txt");
    // The copy beside the program wins. For a program in /usr/bin the other candidate is
    // /usr/share/doc/sonetra/readme_eng.txt; if neither exists, the first path is still the one
    // opened.
    if (!QFile::exists(help) && QFile::exists(installed))
        help = QDir::toNativeSeparators(installed);
    qDebug() << "\"" + help + "\"";
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}
