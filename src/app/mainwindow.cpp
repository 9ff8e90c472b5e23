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
#include <QTimer>
#include <cerrno>
#include <cstdlib>

#include "connectionprogress.h"
#include "delconfirmdialogcl.h"
#include "enginestate.h"
#include "graphicsbutton.h"
#include "qrdialog.h"
#include "radiocl.h"
#include "rtreeview.h"
#include "shellconfig.h"
#include "streamtext.h"
#include "ui_mainwindow.h"

// Global access to the window: set at the start of the constructor, cleared at the end of the
// destructor, and null outside that span.
MainWindow* mainWindow = nullptr;

namespace {

// The spectrum picture: 180 x 127 indexed pixels; its palette runs green to red for the bars,
// black through blue, magenta and yellow to white for the spectrogram, and ends with the
// control panel's grey as background (index 255).
QImage* createSpectrumImage()
{
    // Pixels are palette indexes, so drawing code writes one byte per pixel and the table below
    // decides the colour.
    auto* image = new QImage(180, 127, QImage::Format_Indexed8);
    QVector<QRgb> palette(256, qRgb(0, 0, 0));
    // Index 1 is (2, 254, 0), nearly pure green, and index 127 is (254, 2, 0), nearly pure red.
    // Index 0 keeps the black of the initial fill.
    for (int i = 1; i < 128; ++i)
        palette[i] = qRgb(2 * i, 256 - 2 * i, 0);
    // Three ramps of 32 steps, each starting about where the one before ends: 159 is (0, 0, 248)
    // and 160 is (0, 0, 255); 191 is (248, 0, 255) and 192 is (255, 0, 248).
    for (int a = 0; a < 32; ++a) {
        palette[128 + a] = qRgb(0, 0, 8 * a);
        palette[160 + a] = qRgb(8 * a, 0, 255);
        palette[192 + a] = qRgb(255, 8 * a, 248 - 8 * a);
    }
    // Stops at a = 28, index 252, because the last three entries have fixed colours of their own.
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

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // Set before anything else, so code reached from the rest of this constructor finds the window
    // through the global, though not yet fully built.
    mainWindow = this;
    urlIndex = -1;

    ui->setupUi(this);

    // The timers get no parent, so the destructor has to delete them itself.
    prebufTimer = new QTimer();
    updateTimer = new QTimer();
    pingTimer = new QTimer();
    specTimer = new QTimer();
    bufferStatusTimer = new QTimer();
    clickTimer = new QTimer();

    volume = 0.5f;
    trayNotif = true;
    isPlaying = false;
    reconnecting = false;
    // These objects do not exist yet; null lets the destructor delete them whether or not they
    // were ever made.
    messageBox = nullptr;
    connectionProgress = nullptr;
    delConfirmDialog = nullptr;
    historyDialog = nullptr;
    logoMovie = nullptr;
    currentRadio = nullptr;
    openInProgress = false;
    urlOpenPending = false;
    streamOpened = false;
    endOfStream = false;

    // The visualization window is created here once the visualization feature exists.

    resetNetStats();
    oggQualityBitrates = makeOggQualityBitrates();

    startAudioLibrary();
    readConfiguration();

    if (!buildErrorTexts())
        showWindowsError(tr("\n Error setting up Error Msgs \n").toLocal8Bit().constData(), errno, true);

    // Device -1 is the system's default output. Without audio the program ends here: std::exit()
    // does not unwind the stack, so the destructor of a window living there does not run.
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        qDebug() << "BASS_Init failed, BassError=" << BASS_ErrorGetCode();
        showWindowsError(tr("\nUnable to initialize BASS library\n").toLocal8Bit().constData(), 86, false);
        std::exit(86);
    }

    // Connected before setupRadioTree() below, so that signals the tree emits while it is being
    // set up already arrive.
    connect(ui->radioTree, &RTreeView::AddStationSig, this, &MainWindow::AddStation);
    connect(ui->radioTree, &RTreeView::treeSelectionChanged, this, &MainWindow::radioTreeSelectionChanges);

    qDebug() << "Connecting timers signals ";
    connect(prebufTimer, &QTimer::timeout, this, &MainWindow::prebufTimeout);
    connect(updateTimer, &QTimer::timeout, this, &MainWindow::updateTimeout);
    connect(pingTimer, &QTimer::timeout, this, &MainWindow::pingRadio);
    connect(specTimer, &QTimer::timeout, this, &MainWindow::specTimeout);
    connect(bufferStatusTimer, &QTimer::timeout, this, &MainWindow::updateBufferStatus);
    connect(clickTimer, &QTimer::timeout, this, &MainWindow::singleClickTimeout);

    qDebug() << "Connecting mgh signals";
    connect(&myGlobalHandler, &MyGlobalHandler::SendUpdTrackInfo, this, &MainWindow::on_UpdTrackInfo);
    connect(&myGlobalHandler, &MyGlobalHandler::SendUpdRadioInfo, this, &MainWindow::on_UpdRadioInfo);
    connect(&myGlobalHandler, &MyGlobalHandler::SendSyncLost, this, &MainWindow::on_SyncLost);
    connect(&myGlobalHandler, &MyGlobalHandler::SendPlaybackStarts, this, &MainWindow::on_PlaybackStarts);
    connect(&myGlobalHandler, &MyGlobalHandler::SendClickRecord, this, &MainWindow::on_ClickRecord);

    readSettings();
    // Must follow readSettings() to show a volume it restores. The 0 to 1 value is scaled to the
    // slider: with a maximum of 100, 0.5 gives 50.
    ui->slVolume->setValue(int(ui->slVolume->maximum() * volume));

    qDebug() << "Creating actions";
    createActions();
    qDebug() << "Creating tray icon";
    // Has to come before the next steps, which use trayIcon.
    createTrayIcon();
    qDebug() << "Setting tray icon";
    setTrayIconState(0);
    trayIcon->setVisible(true);

    setWindowTitle(tr("Sonetra") + " v" + SONETRA_VERSION);

    qDebug() << "Initializing spectrum image";
    spectrumImage = createSpectrumImage();
    // The button gets a bare pointer to the same image, so what is drawn into it is what the
    // button sees. The window stays the owner.
    ui->specButton->image = spectrumImage;

    qDebug() << "Connecting tray signals ";
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::iconActivated);

    setupRadioTree();

    // appDataPath must be filled in by now. Append mode keeps earlier history and puts new text at
    // the end; if the file cannot be opened, this is only logged and the window still comes up.
    historyFile.setFileName(appDataPath + "history.txt");
    if (!historyFile.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        qDebug() << "Unable to open history file for write" << historyFile.fileName();

    StopPlayback();

    setWindowIcon(QIcon(":/images/win/sonetra_tray_active.png"));

    // Each entry pairs a key with a member function that takes no arguments, so a new shortcut
    // needs only a new row. Two keys may share a function, as Space and Media Play do.
    const struct {
        QKeySequence key;
        void (MainWindow::*slot)();
    } shortcuts[] = {
        {QKeySequence(Qt::CTRL + Qt::Key_S), &MainWindow::showSettings},
        {QKeySequence(Qt::CTRL + Qt::Key_E), &MainWindow::showRecPath},
        {QKeySequence(Qt::Key_F1), &MainWindow::showHelp},
        {QKeySequence(Qt::CTRL + Qt::Key_H), &MainWindow::showHistory},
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
        // The keys work only while this window is the active one; they are not system-wide.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, s.slot);
    }

    addDropShadow(ui->bnShowHistory);
    addDropShadow(ui->pbPlay);
    addDropShadow(ui->pbRecord);
    addDropShadow(ui->pbQuit);

    recMovie = new QMovie(":/images/rec_animation.gif");
    // Each new frame calls setRecButtonIcon(), so the button is animated only while the movie
    // runs.
    connect(recMovie, &QMovie::frameChanged, this, &MainWindow::setRecButtonIcon);

    // Fires once, a double-click interval after it is started, so singleClickTimeout() runs only
    // if nothing stopped or restarted the timer in that time.
    clickTimer->setInterval(QApplication::doubleClickInterval());
    clickTimer->setSingleShot(true);

    CheckNewVersion();

    netManager = new QNetworkAccessManager(this);
    if (!netManager)
        qDebug() << "Unable to create NetworkAccessManager";
    applyNetworkProxy(netManager);
    // The manager reports all its replies through this one signal, so any request made with
    // netManager ends up in pingReply().
    connect(netManager, &QNetworkAccessManager::finished, this, &MainWindow::pingReply);
}

MainWindow::~MainWindow()
{
    // Comes first, while the timers, the history file and the widgets it might use still exist.
    shutdownAudio();

    historyFile.close();

    delete prebufTimer;
    delete updateTimer;
    delete pingTimer;
    delete specTimer;
    delete bufferStatusTimer;
    delete clickTimer;
    prebufTimer = updateTimer = pingTimer = specTimer = bufferStatusTimer = clickTimer = nullptr;

    delete messageBox;
    delete connectionProgress;
    delete delConfirmDialog;
    delete historyDialog;
    delete logoMovie;
    delete recMovie;
    // The manager is a child of this window; deleting it here also takes it off the child list, so
    // the base class does not delete it again.
    delete netManager;
    messageBox = nullptr;
    connectionProgress = nullptr;
    delConfirmDialog = nullptr;
    historyDialog = nullptr;
    logoMovie = nullptr;
    recMovie = nullptr;
    netManager = nullptr;

    // The widgets go after this body; what they emit while going must not reach this window.
    QObject::disconnect(&myGlobalHandler, nullptr, this, nullptr);
    QObject::disconnect(&myThread, nullptr, this, nullptr);
    // The search is recursive, so it also silences widgets nested inside others, not just direct
    // children.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    // The button outlives this body, so its pointer is cleared before the image is deleted.
    ui->specButton->image = nullptr;
    delete spectrumImage;
    spectrumImage = nullptr;
    // Frees only the structure of pointers; the widgets are children of the window and go with the
    // base class. No use of ui may follow.
    delete ui;
    ui = nullptr;
    // The global is left alone if another window has taken it over in the meantime.
    if (mainWindow == this)
        mainWindow = nullptr;
}
