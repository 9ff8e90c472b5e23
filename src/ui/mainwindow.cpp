// Building the main window in its fixed order, wiring its timers, signals and shortcuts, and
// tearing it down again.
#include "mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "connectionview.h"
#include "playlistcl.h"
#include "graphicsbutton.h"
#include "onlineservices.h"
#include "qrdialog.h"
#include "radiocl.h"
#include "recordbutton.h"
#include "rtreeview.h"
#include "shellconfig.h"
#include "spectrumview.h"
#include "streamtext.h"
#include "trayview.h"
#include "ui_mainwindow.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    player = new Player(this);

    showNetStatsReset();

    startAudioLibrary();
    readConfiguration();
    setUpVisualization();

    if (!buildErrorTexts())
        showWindowsError(tr("\n Error setting up Error Msgs \n").toLocal8Bit().constData(), errno, true);

    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        qDebug() << "BASS_Init failed, BassError=" << BASS_ErrorGetCode();
        // The library's own words say why (no device, no sound server); a system error text
        // for the exit code would say nothing true.
        Error(tr("Unable to start the sound library").toLocal8Bit().constData(), BASS_ErrorGetCode(), true);
        std::exit(86);
    }

    qDebug() << "Connecting timers signals ";

    qDebug() << "Connecting player signals";
    connect(player, &Player::stateChanged, this, &MainWindow::renderState);
    connect(player, &Player::prebufferProgress, this, &MainWindow::showPrebufferProgress);
    connect(player, &Player::stationInfoChanged, this, &MainWindow::on_UpdRadioInfo);
    connect(ui->lStationURL, &QLabel::linkActivated, this, &MainWindow::openStationLink);
    connect(player, &Player::trackChanged, this, &MainWindow::on_UpdTrackInfo);
    connect(player, &Player::bufferFillChanged, this, &MainWindow::showBufferFill);
    connect(player, &Player::bufferingChanged, this, &MainWindow::showBuffering);
    connect(player, &Player::netRateChanged, this, &MainWindow::showNetRate);
    // Queued: a modal box must not open inside the Player's own step.
    connect(player, &Player::errorOccurred, this, &MainWindow::showPlayerError, Qt::QueuedConnection);
    connect(player, &Player::connectionFailed, this, &MainWindow::showConnectionFailed);
    player->setPlaylistFetcher([](const QString& playlistUrl) {
        PlaylistCL parser;
        const std::unique_ptr<RadioCL> fetched(parser.Parse(QUrl(playlistUrl)));
        return fetched && fetched->urls ? *fetched->urls : QStringList();
    });

    player->setRecordingFolder(recordingPath);
    readSettings();
    player->setVolume(volume);
    ui->slVolume->setValue(int(ui->slVolume->maximum() * volume));

    tray = new TrayView(player, this);
    tray->setNotificationsOn(trayNotif);
    connect(tray, &TrayView::windowWanted, this, &MainWindow::raiseWindow);
    connect(tray, &TrayView::aboutWanted, this, &MainWindow::showAbout);
    connect(tray, &TrayView::quitWanted, this, &MainWindow::exitPlayer);
    connect(tray, &TrayView::notificationsToggled, this, [this](bool on) {
        trayNotif = on;
        writeSettings();
    });
    connect(player, &Player::levellingChanged, this, [](bool on) {
        QSettings(settingsOrganization(), settingsApplication()).setValue("levelling", on);
    });
    connectionView = new ConnectionView(player, this);
    spectrum = new SpectrumView(ui->specButton, player);
    new RecordButton(ui->pbRecord, player);

    setWindowTitle(tr("Sonetra") + " v" + SONETRA_VERSION);

    setUpStations();
    setUpDesktop();

    player->setHistoryFile(appDataPath + "history.txt");

    renderState(Player::State::Stopped);

    setWindowIcon(QIcon(":/images/win/sonetra_tray_active.png"));

    const struct {
        QKeySequence key;
        void (MainWindow::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL + Qt::Key_S), &MainWindow::showSettings},
        {QKeySequence(Qt::CTRL + Qt::Key_E), &MainWindow::showRecPath},
        {QKeySequence(Qt::Key_F1), &MainWindow::showHelp},
        {QKeySequence(Qt::CTRL + Qt::Key_H), &MainWindow::showHistory},
        {QKeySequence(Qt::CTRL + Qt::Key_V), &MainWindow::showVisualization},
        {QKeySequence(Qt::Key_Space), &MainWindow::on_pbPlay_clicked},
        {QKeySequence(Qt::Key_MediaPlay), &MainWindow::on_pbPlay_clicked},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }

    addDropShadow(ui->bnShowHistory);
    addDropShadow(ui->pbPlay);
    addDropShadow(ui->pbRecord);
    addDropShadow(ui->pbQuit);

    setUpOnlineServices();
}

// The version check once per start, announced by the logo, which opens the home page; the usage
// ping every minute a station plays.
void MainWindow::setUpOnlineServices()
{
    online = new OnlineServices(versionServer, pingURL, this);
    applyNetworkProxy(online->network());
    connect(player, &Player::usagePingDue, online, &OnlineServices::ping);
    connect(online, &OnlineServices::newerVersionAvailable, this, [this] {
        auto* logo = new QMovie(":/images/logo_animation.gif", QByteArray(), ui->pbLogo);
        logo->setObjectName("logoAnimation");
        connect(logo, &QMovie::frameChanged, ui->pbLogo, [this, logo] { ui->pbLogo->setIcon(logo->currentPixmap()); });
        logo->start();
        setWindowTitle(tr("Sonetra") + " new version is available for download!");
    });
    connect(ui->pbLogo, &QPushButton::clicked, this, [this] {
        if (homePage.isEmpty())
            qDebug() << "No home page address is set";
        else
            QDesktopServices::openUrl(QUrl(homePage, QUrl::StrictMode));
    });
    online->checkVersion();
}

MainWindow::~MainWindow()
{
    shutdownAudio();

    delete messageBox;
    messageBox = nullptr;

    // The widgets and the Player go after this body; what they emit while going must not
    // reach this window.
    QObject::disconnect(player, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    delete spectrum;
    spectrum = nullptr;
    delete ui;
    ui = nullptr;
}
