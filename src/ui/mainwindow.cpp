// Building the main window in its fixed order, composing its components and views, wiring its
// shortcuts, and tearing it down again.
#include "mainwindow.h"

#include <QDebug>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMovie>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <memory>

#include "alarmnotifier.h"
#include "connectionview.h"
#include "errormessages.h"
#include "nowplayingview.h"
#include "onlineservices.h"
#include "playlistcl.h"
#include "qrdialog.h"
#include "radiocl.h"
#include "recordbutton.h"
#include "returnclicks.h"
#include "rtreeview.h"
#include "sessionbus.h"
#include "sleepalarmview.h"
#include "spectrumview.h"
#include "stationlevelling.h"
#include "stationcommands.h"
#include "stationlist.h"
#include "trayview.h"
#include "usageping.h"
#include "ui_mainwindow.h"
#include "visualization.h"
#include "visualpreset.h"
#include "windowdrag.h"

MainWindow::MainWindow(QWidget* parent) : MainWindow(readShellSettings(standardDataFolder()), parent) {}

MainWindow::MainWindow(const ShellSettings& shellSettings, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), settings(shellSettings)
{
    ui->setupUi(this);
    errors = new ErrorMessages(this);
    new WindowDragger(this);  // the window is moved by dragging any part that does not take the press

    player = new Player(this);
    startAudioLibrary();
    ui->radioTree->setNetwork(settings.network);

    new NowPlayingView({ui->pbPlay, ui->lStationNameTxt, ui->lStationURL, ui->lGenreTxt, ui->lAudioQuality,
                        ui->lTrackNameTxt, ui->pbBufferStatus, ui->lNetUsageTxt},
                       player, this);
    // Queued: a modal box must not open inside the Player's own step.
    connect(
        player, &Player::errorOccurred, errors,
        [this](const QString& text, int code, bool modal) { errors->Error(text.toLocal8Bit().constData(), code, modal); },
        Qt::QueuedConnection);
    player->setPlaylistFetcher([network = settings.network, scratch = settings.dataFolder](const QString& playlistUrl) {
        PlaylistCL parser(network, scratch);
        const std::unique_ptr<RadioCL> fetched(parser.Parse(QUrl(playlistUrl)));
        return fetched && fetched->urls ? *fetched->urls : QStringList();
    });
    player->setRecordingFolder(settings.recordingPath);
    player->setLevelling(LevellingSettings::from(
        settings.loudness, QSettings(settingsOrganization(), settingsApplication()).value("levelling", true).toBool(),
        settings.dataFolder));
    player->setHistoryFile(settings.dataFolder + "history.txt");

    visualization = new Visualization(player, this);
    visualization->setPreset(resolveVisualPreset(settings.visualPlugin, settings.dataFolder));

    // The slider shows the Player's volume, whoever changed it (the slider, the desktop, the
    // stored setting).
    connect(player, &Player::volumeChanged, this, [this](float volume) {
        const QSignalBlocker quiet(ui->slVolume);
        ui->slVolume->setValue(qRound(volume * ui->slVolume->maximum()));
    });

    tray = new TrayView(player, this);
    connect(tray, &TrayView::windowWanted, this, &MainWindow::raiseWindow);
    connect(tray, &TrayView::aboutWanted, this, &MainWindow::showAbout);
    connect(tray, &TrayView::volumeWanted, player, [this](double volume) { player->setVolume(float(volume)); });
    // The tray's Quit stores nothing: the window's state is what the user left on screen.
    connect(tray, &TrayView::quitWanted, this, [this] {
        qDebug() << "quitApp";
        quitInOrder();
    });
    connect(tray, &TrayView::notificationsToggled, this, &MainWindow::writeSettings);
    connect(player, &Player::levellingChanged, this, [](bool on) {
        QSettings(settingsOrganization(), settingsApplication()).setValue("levelling", on);
    });

    readSettings();
    // At start the slider shows the stored volume truncated to its steps.
    {
        const QSignalBlocker quiet(ui->slVolume);
        ui->slVolume->setValue(int(ui->slVolume->maximum() * player->volume()));
    }

    connectionView = new ConnectionView(player, this);
    spectrum = new SpectrumView(ui->specButton, player);
    new RecordButton(ui->pbRecord, player);
    auto* sleepAlarm = new SleepAlarmView(player, this);
    sleepAlarm->addToWindow(ui->horizontalLayout_2);
    // Tab goes from the filter to the volume as before; the timer's button comes after Quit.
    if (auto* timerButton = findChild<QToolButton*>("sleepAlarmButton")) {
        setTabOrder(ui->pbQuit, timerButton);
        setTabOrder(timerButton, ui->specButton);
    }
    tray->addMenu(sleepAlarm->menu());
    connect(sleepAlarm, &SleepAlarmView::statusChanged, tray, &TrayView::setStatusLine);
    connect(sleepAlarm, &SleepAlarmView::notice, tray, [this](const QString& text) {
        tray->trayIcon()->showMessage(tr("Alarm"), text, QSystemTrayIcon::Warning, 15000);
    });
    connect(sleepAlarm, &SleepAlarmView::quitWanted, this, &MainWindow::quitInOrder);
    sleepAlarm->setStationList([this] { return allStations(stationCommands ? stationCommands->model() : nullptr); });
    if (sessionBusAvailable())
        sleepAlarm->setNotifier(new AlarmNotifier(QDBusConnection::sessionBus(), sleepAlarm));
    connect(ui->bnShowHistory, &QPushButton::clicked, this, &MainWindow::showHistory);

    setWindowTitle(tr("Sonetra") + " v" + SONETRA_VERSION);

    setUpStations();
    setUpDesktop();

    setWindowIcon(QIcon(":/images/win/sonetra_tray_active.png"));

    const struct {
        QKeySequence key;
        std::function<void()> action;
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL + Qt::Key_S), [this] { showSettings(); }},
        {QKeySequence(Qt::CTRL + Qt::Key_E), [this] { showRecPath(); }},
        {QKeySequence(Qt::Key_F1), [this] { showHelp(); }},
        {QKeySequence(Qt::CTRL + Qt::Key_H), [this] { showHistory(); }},
        {QKeySequence(Qt::CTRL + Qt::Key_V), [this] { visualization->request(); }},
        {QKeySequence(Qt::Key_Space), [this] { on_pbPlay_clicked(); }},
        {QKeySequence(Qt::Key_MediaPlay), [this] { on_pbPlay_clicked(); }},
    };
    for (const auto& s : shortcuts) {
        auto* shortcut = new QShortcut(s.key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.action);
    }

    clickOnReturn({ui->pbPlay, ui->pbRecord, ui->pbQuit, ui->bnShowHistory, ui->specButton, ui->pbLogo});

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
    online = new OnlineServices(settings.versionServer, UsagePing::url(settings.pingServer, RadioUID), this);
    applyNetworkProxy(online->network(), settings.network);
    connect(player, &Player::usagePingDue, online, &OnlineServices::ping);
    connect(online, &OnlineServices::newerVersionAvailable, this, [this] {
        auto* logo = new QMovie(":/images/logo_animation.gif", QByteArray(), ui->pbLogo);
        connect(logo, &QMovie::frameChanged, ui->pbLogo, [this, logo] { ui->pbLogo->setIcon(logo->currentPixmap()); });
        logo->start();
        setWindowTitle(tr("Sonetra") + " new version is available for download!");
    });
    connect(ui->pbLogo, &QPushButton::clicked, this, [this] {
        if (settings.homePage.isEmpty())
            qDebug() << "No home page address is set";
        else
            QDesktopServices::openUrl(QUrl(settings.homePage, QUrl::StrictMode));
    });
    online->checkVersion();
}

MainWindow::~MainWindow()
{
    audio.release();
    delete errors;
    errors = nullptr;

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
