// Building the main window in its fixed order, wiring its timers, signals and shortcuts, and
// tearing it down again.
#include "mainwindow.h"

#include <QApplication>
#include <QDebug>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <memory>

#include "connectionprogress.h"
#include "delconfirmdialogcl.h"
#include "playlistcl.h"
#include "graphicsbutton.h"
#include "qrdialog.h"
#include "radiocl.h"
#include "rtreeview.h"
#include "shellconfig.h"
#include "streamtext.h"
#include "ui_mainwindow.h"

namespace {

// The spectrum picture: 180 x 127 indexed pixels; its palette runs green to red for the bars,
// black through blue, magenta and yellow to white for the spectrogram, and ends with the
// control panel's grey as background (index 255).
QImage* createSpectrumImage()
{
    auto* image = new QImage(180, 127, QImage::Format_Indexed8);
    QVector<QRgb> palette(256, qRgb(0, 0, 0));
    for (int i = 1; i < 128; ++i)
        palette[i] = qRgb(2 * i, 256 - 2 * i, 0);
    for (int a = 0; a < 32; ++a) {
        palette[128 + a] = qRgb(0, 0, 8 * a);
        palette[160 + a] = qRgb(8 * a, 0, 255);
        palette[192 + a] = qRgb(255, 8 * a, 248 - 8 * a);
    }
    for (int a = 0; a <= 28; ++a)
        palette[224 + a] = qRgb(255, 255, 8 * a);
    palette[253] = qRgb(255, 128, 128);
    palette[254] = qRgb(112, 112, 255);
    palette[255] = qRgb(212, 208, 200);
    image->setColorTable(palette);
    image->fill(255);
    return image;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : MainWindow(readShellSettings(standardDataFolder()), parent) {}

MainWindow::MainWindow(const ShellSettings& settings, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    player = new Player(this);
    specTimer = new QTimer();
    clickTimer = new QTimer();

    showNetStatsReset();

    useSettings(settings);
    ui->radioTree->setNetwork(network);
    startAudioLibrary();
    setUpVisualization();

    connect(ui->radioTree, &RTreeView::AddStationSig, this, &MainWindow::AddStation);
    connect(ui->radioTree, &RTreeView::treeSelectionChanged, this, &MainWindow::radioTreeSelectionChanges);

    qDebug() << "Connecting timers signals ";
    connect(specTimer, &QTimer::timeout, this, &MainWindow::specTimeout);
    connect(clickTimer, &QTimer::timeout, this, &MainWindow::singleClickTimeout);

    qDebug() << "Connecting player signals";
    connect(player, &Player::stateChanged, this, &MainWindow::renderState);
    connect(player, &Player::connectionStarted, this, &MainWindow::openConnectionDialog);
    connect(player, &Player::connectingTo, this, &MainWindow::showConnectingTo);
    connect(player, &Player::prebufferProgress, this, &MainWindow::showPrebufferProgress);
    connect(player, &Player::stationInfoChanged, this, &MainWindow::on_UpdRadioInfo);
    connect(ui->lStationURL, &QLabel::linkActivated, this, &MainWindow::openStationLink);
    connect(player, &Player::trackChanged, this, &MainWindow::on_UpdTrackInfo);
    connect(player, &Player::bufferFillChanged, this, &MainWindow::showBufferFill);
    connect(player, &Player::bufferingChanged, this, &MainWindow::showBuffering);
    connect(player, &Player::netRateChanged, this, &MainWindow::showNetRate);
    // Queued: a modal box must not open inside the Player's own step.
    connect(player, &Player::errorOccurred, this, &MainWindow::showPlayerError, Qt::QueuedConnection);
    connect(player, &Player::stationUrlsReplaced, this, &MainWindow::keepStationUrls);
    connect(player, &Player::recordingChanged, this, &MainWindow::showRecording);
    connect(player, &Player::connectionFailed, this, &MainWindow::showConnectionFailed);
    connect(player, &Player::usagePingDue, this, &MainWindow::pingRadio);
    player->setPlaylistFetcher([network = network, scratch = dataFolder](const QString& playlistUrl) {
        PlaylistCL parser(network, scratch);
        const std::unique_ptr<RadioCL> fetched(parser.Parse(QUrl(playlistUrl)));
        return fetched && fetched->urls ? *fetched->urls : QStringList();
    });

    player->setRecordingFolder(recordingPath);
    // The slider shows the Player's volume, whoever changed it (the slider, the desktop, the
    // stored setting).
    const auto showVolume = [this](float volume) {
        const QSignalBlocker quiet(ui->slVolume);
        ui->slVolume->setValue(qRound(volume * ui->slVolume->maximum()));
    };
    connect(player, &Player::volumeChanged, this, showVolume);
    readSettings();
    // At start the slider shows the stored volume truncated to its steps.
    {
        const QSignalBlocker quiet(ui->slVolume);
        ui->slVolume->setValue(int(ui->slVolume->maximum() * player->volume()));
    }

    qDebug() << "Creating actions";
    createActions();
    qDebug() << "Creating tray icon";
    createTrayIcon();
    qDebug() << "Setting tray icon";
    setTrayIconState(0);
    trayIcon->setVisible(true);

    setWindowTitle(tr("Sonetra") + " v" + SONETRA_VERSION);

    qDebug() << "Initializing spectrum image";
    spectrumImage = createSpectrumImage();
    ui->specButton->image = spectrumImage;

    qDebug() << "Connecting tray signals ";
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);

    setUpDesktop();

    setupRadioTree();

    player->setHistoryFile(dataFolder + "history.txt");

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
        {QKeySequence(Qt::CTRL + Qt::Key_F), &MainWindow::showDirectory},
        {QKeySequence(Qt::CTRL + Qt::Key_P), &MainWindow::saveModel},
        {QKeySequence(Qt::CTRL + Qt::Key_V), &MainWindow::showVisualization},
        {QKeySequence(Qt::Key_Space), &MainWindow::on_pbPlay_clicked},
        {QKeySequence(Qt::Key_MediaPlay), &MainWindow::on_pbPlay_clicked},
        {QKeySequence(Qt::Key_Delete), &MainWindow::removeRow},
        {QKeySequence(Qt::Key_Insert), &MainWindow::insertStation},
        {QKeySequence(Qt::Key_Plus), &MainWindow::insertSubfolder},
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

    recMovie = new QMovie(":/images/rec_animation.gif");
    connect(recMovie, &QMovie::frameChanged, this, &MainWindow::setRecButtonIcon);

    clickTimer->setInterval(QApplication::doubleClickInterval());
    clickTimer->setSingleShot(true);

    CheckNewVersion();

    netManager = new QNetworkAccessManager(this);
    if (!netManager)
        qDebug() << "Unable to create NetworkAccessManager";
    applyNetworkProxy(netManager, network);
    connect(netManager, &QNetworkAccessManager::finished, this, &MainWindow::pingReply);
}

MainWindow::~MainWindow()
{
    shutdownAudio();

    delete specTimer;
    delete clickTimer;
    specTimer = clickTimer = nullptr;

    delete messageBox;
    delete connectionProgress;
    delete delConfirmDialog;
    delete logoMovie;
    delete recMovie;
    delete netManager;
    messageBox = nullptr;
    connectionProgress = nullptr;
    delConfirmDialog = nullptr;
    logoMovie = nullptr;
    recMovie = nullptr;
    netManager = nullptr;

    // The widgets and the Player go after this body; what they emit while going must not
    // reach this window.
    QObject::disconnect(player, nullptr, this, nullptr);
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    ui->specButton->image = nullptr;
    delete spectrumImage;
    spectrumImage = nullptr;
    delete ui;
    ui = nullptr;
}
