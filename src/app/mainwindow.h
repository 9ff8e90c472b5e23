// The main window: the hub that owns the form, the timers, the station tree, the tray icon, the
// history file and the dialogs. Its member functions are defined in one file per concern:
//   src/app/mainwindow.cpp            construction, destruction, wiring
//   src/app/mainwindow_settings.cpp   configuration file and persisted settings
//   src/app/mainwindow_audio.cpp      audio library start, output set-up, volume, shutdown
//   src/app/mainwindow_errors.cpp     message boxes for errors
//   src/ui/mainwindow_form.cpp        form handlers, window dragging, station labels
//   src/ui/mainwindow_tray.cpp        tray icon, notifications, hide/wake/quit
//   src/engine/mainwindow_playback.cpp  opening, prebuffering, supervision, reconnection, stop
//   src/engine/mainwindow_history.cpp   history file writing
//   src/stations/mainwindow_stations.cpp  station tree set-up and commands
//   src/app/mainwindow_pending.cpp    features still to come (recording, spectrum, visualization,
//                                       history window, online services): empty slots for now
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QTime>

#include "bass.h"

namespace Ui {
class MainWindow;
}

class QAction;
class QImage;
class QMenu;
class QMessageBox;
class QMovie;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class ConnectionProgress;
class DelConfirmDialogCL;
class RadioCL;
class TreeModel;
class TreeSortFilterProxyModel;
class VisWinCL;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui = nullptr;

    // ---- shell: start-up, settings, audio output, errors ----
public:
    void INITDIALOG();
    void on_MainWindow_clickOff();
    void setStreamVolume(float v);
    bool readSettings();
    void writeSettings();
    void Error(const char* es, int ec, bool bModal = true);
    int showWindowsError(const char* es, int ec, bool useLastError = false);
    void showMessageBox(const QString& text, const QString& title, bool bModal, int x = -1, int y = -1,
                        bool parented = true);

    QString visualPlugin;
    QString recordingPath;
    QString RadioUID;
    bool trayNotif = true;
    float volume = 0.5f;
    QString pingURL;
    QMessageBox* messageBox = nullptr;

public slots:
    void showSettings();
    void showRecPath();
    void showHelp();

private:
    void startAudioLibrary();   // version check, user agent, AAC plug-in
    void readConfiguration();   // sonetra.cfg: created when missing, read, proxy applied
    bool buildErrorTexts();
    void shutdownAudio();

    // ---- ui: form, tray, dialogs ----
public:
    void setTrayIconState(int state);
    void createActions();
    void createTrayIcon();
    void on_MainWindow_close();
    float getCurrentVolume();

    QAction* aboutAction = nullptr;
    QAction* notifAction = nullptr;
    QAction* quitAction = nullptr;
    QMenu* trayIconMenu = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    DelConfirmDialogCL* delConfirmDialog = nullptr;
    QPoint dragPosition;
    bool volumeChanging = false;

public slots:
    void on_UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS);
    void on_UpdTrackInfo(QString pTrackInfo);
    void activateMainWin(const QString& pMsg);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void exitPlayer();
    void showAbout();
    void switchNotifs();
    void on_pbPlay_clicked();
    void on_pbQuit_clicked();
    void on_slVolume_valueChanged(int value);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // ---- engine: opening, prebuffering, supervision, stop ----
public:
    void StartPlayback();
    void StartURL(const QString& url, float pVolume);
    void StopPlayback();
    void resetNetStats();
    void clearTrackLabels();
    void stopTimers();
    void startPlaybackTimers();
    void clearSpectrum();
    void AddToHistory(const QString& text, bool gap);
    // Shutdown: waits (bounded by the network time-out) for a stream open still running in the
    // worker, so that the audio library is not released under it. Call before BASS_Free.
    void waitForWorker();

    QTimer* prebufTimer = nullptr;
    QTimer* updateTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QTimer* specTimer = nullptr;
    QTimer* bufferStatusTimer = nullptr;
    QTimer* clickTimer = nullptr;

    bool isPlaying = false;
    bool reconnecting = false;
    RadioCL* currentRadio = nullptr;
    int urlIndex = -1;
    bool playlistReloaded = false;
    ConnectionProgress* connectionProgress = nullptr;
    QElapsedTimer netRateClock;
    qint64 lastDownloadPos = 0;
    int netRateAverage = 0;
    int netRateSamples = 0;
    QFile historyFile;
    // Set when the user stopped or cancelled: a stream the worker opens afterwards is freed.
    bool openCancelled = false;
    // Counts starts and stops, so that a fail-over step that waited for a playlist download
    // can tell that the user moved on meanwhile.
    unsigned playGeneration = 0;

signals:
    void ConnectionProgressUpdate(int pProgress);
    void ConnectionEstablished();
    void ConnectionFailed();
    void HistoryChanged(QString pText);

public slots:
    void OnConnectionStartFailed();
    void prebufTimeout();
    void updateTimeout();
    void updateBufferStatus();
    void on_PlaybackStarts();
    void on_SyncLost();
    void pingRadio();

private:
    void settlePreviousOpen();
    void startPrebuffering();

    // ---- stations: tree, commands ----
public:
    void setupRadioTree();
    void playTreeItem(const QModelIndex& index);
    void exportToPLS(RadioCL* radio);

    TreeModel* treeModel = nullptr;
    TreeSortFilterProxyModel* proxyModel = nullptr;
    bool menuOnEmptySpace = false;
    bool selectionJustChanged = false;

public slots:
    void filterRegExpChanged();
    void updateActions();
    void contextMenuRequest(QPoint pReqPos);
    void AddStation(QModelIndex pParent, RadioCL* pRadio);
    void insertStation();
    void insertSubfolder();
    void editRadio();
    void on_renameRowAction_triggered();
    void removeRow();
    void on_exportRowAction_triggered();
    void saveModel();
    void on_radioTree_clicked(const QModelIndex& index);
    void radioDoubleClicked(QModelIndex index);
    void on_radioTree_activated(const QModelIndex& index);
    void radioTreeSelectionChanges(const QModelIndex& pCurrent, const QModelIndex& pPrevious);
    void singleClickTimeout();
    // Keep currentRadio valid: follow a moved station, stop a deleted one.
    void stationMoved(RadioCL* movedFrom, RadioCL* movedTo);
    void stationRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);

    // ---- still to come: recording, spectrum, visualization, history window, online ----
public:
    VisWinCL* visWindow = nullptr;
    QImage* spectrumImage = nullptr;
    QMovie* recMovie = nullptr;
    QMovie* logoMovie = nullptr;
    QWidget* historyDialog = nullptr;
    QNetworkAccessManager* netManager = nullptr;

public slots:
    void on_ClickRecord();
    void setRecButtonIcon(int frame);
    void specTimeout();
    void showHistory();
    void showVisualization();
    void CheckNewVersion();
    void CheckNewVersionReply(QNetworkReply* reply);
    void pingReply(QNetworkReply* reply);
};

extern MainWindow* mainWindow;  // the one main window, for the free engine functions
