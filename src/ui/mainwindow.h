// The main window: the view of the player. It owns the form, the tray icon, the dialogs and the
// station tree, calls the Player's few public functions and renders its signals. Its member
// functions are defined in one file per concern:
//   src/ui/mainwindow.cpp            construction, destruction, wiring
//   src/ui/mainwindow_playback.cpp   rendering the Player: labels, buttons, connect dialog, tray state
//   src/ui/mainwindow_settings.cpp   configuration file and persisted settings
//   src/ui/mainwindow_audio.cpp      audio library start and release
//   src/ui/mainwindow_errors.cpp     message boxes for errors
//   src/ui/mainwindow_form.cpp       form handlers, window dragging, station labels
//   src/ui/mainwindow_tray.cpp       tray icon, notifications, hide/wake/quit
//   src/ui/mainwindow_recording.cpp  the record button
//   src/ui/mainwindow_history.cpp    the history window
//   src/ui/mainwindow_spectrum.cpp   the spectrum
//   src/ui/mainwindow_online.cpp     version check and usage ping
//   src/ui/mainwindow_desktop.cpp    media controls and notifications of the desktop, life without a tray
//   src/ui/mainwindow_visual.cpp     the visualization window: Ctrl+V and its ties to the Player
//   src/stations/mainwindow_stations.cpp  station tree set-up and commands
//   src/directory/mainwindow_directory.cpp  the "Find stations" window's play and add
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QPoint>
#include <QSystemTrayIcon>

#include "audiosession.h"
#include "player.h"
#include "shellconfig.h"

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
class QUrl;
class ConnectionProgress;
class Mpris;
class Notifier;
class TrayWatcher;
class DelConfirmDialogCL;
class DirectoryDialog;
struct DirectoryStation;
class RadioCL;
class ShowHistory;
class TreeModel;
class TreeSortFilterProxyModel;
class Visualization;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // With the settings the start-up read from sonetra.cfg.
    explicit MainWindow(const ShellSettings& settings, QWidget* parent = nullptr);
    // Reads them from the standard data folder itself (a test in a fresh profile).
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui = nullptr;
    // The one owner of playback state, volume included; goes after the audio library is released.
    Player* player = nullptr;

    // ---- shell: start-up, settings, audio output, errors ----
public:
    void INITDIALOG();
    bool readSettings();
    void writeSettings();
    void Error(const char* es, int ec, bool bModal = true);
    int showWindowsError(const char* es, int ec, bool useLastError = false);
    void showMessageBox(const QString& text, const QString& title, bool bModal, int x = -1, int y = -1,
                        bool parented = true);

    QString dataFolder;  // native separators, ending in a separator
    NetworkSettings network;
    QString visualPlugin;
    QString recordingPath;
    QString RadioUID;
    bool trayNotif = true;
    QString pingURL;
    QMessageBox* messageBox = nullptr;
    AudioSession audio;  // started while the window is built, released before it goes

public slots:
    void showSettings();
    void showRecPath();
    void showHelp();

private:
    void startAudioLibrary();  // version check, user agent, AAC plug-in, proxy, output device
    void useSettings(const ShellSettings& settings);
    void shutdownAudio();

    // ---- ui: form, tray, dialogs ----
public:
    void setTrayIconState(int state);
    void createActions();
    void createTrayIcon();
    void on_MainWindow_close();

    QAction* aboutAction = nullptr;
    QAction* notifAction = nullptr;
    QAction* quitAction = nullptr;
    QMenu* trayIconMenu = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;
    DelConfirmDialogCL* delConfirmDialog = nullptr;
    QPoint dragPosition;

public slots:
    void on_UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS);
    // A click on the station's web-site link: opened only when it is an http or https address.
    void openStationLink(const QString& link);
    void on_UpdTrackInfo(QString pTrackInfo);
    void activateMainWin(const QString& pMsg);
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void exitPlayer();
    void showAbout();
    void switchNotifs();
    void on_pbPlay_clicked();
    void on_pbQuit_clicked();
    void quitInOrder();  // stops playback, then ends the event loops
    void on_slVolume_valueChanged(int value);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    // ---- playback as the window shows it ----
public:
    // Plays currentRadio.
    void StartPlayback();
    void clearTrackLabels();
    void clearSpectrum();

    QTimer* specTimer = nullptr;
    QTimer* clickTimer = nullptr;
    RadioCL* currentRadio = nullptr;  // the station last started, a record in the tree
    ConnectionProgress* connectionProgress = nullptr;

private slots:
    void renderState(Player::State state);
    void openConnectionDialog(const QString& stationTitle, const QString& firstUrl);
    void showConnectingTo(const QString& urlOrStatus);
    void showConnectionFailed(const QString& text);
    void showPrebufferProgress(int progress);
    void showBufferFill(int percent);
    void showBuffering(bool buffering);
    void showNetRate(int kbitsPerSecond);
    void showPlayerError(const QString& text, int code, bool modal);
    void keepStationUrls(const QStringList& urls);
    void connectionCancelled();

private:
    void closeConnectionDialog(bool established);
    void showNetStatsReset();

    // ---- stations: tree, commands ----
public:
    void setupRadioTree();
    void playTreeItem(const QModelIndex& index);
    void exportToPLS(RadioCL* radio);
    void updateActions();

    TreeModel* treeModel = nullptr;
    TreeSortFilterProxyModel* proxyModel = nullptr;
    bool menuOnEmptySpace = false;
    bool selectionJustChanged = false;

public slots:
    void filterRegExpChanged();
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

    // ---- station directory (src/directory/mainwindow_directory.cpp) ----
public:
    DirectoryDialog* directoryDialog = nullptr;  // made on first use, kept until the window goes
    QAction* findStationsAction = nullptr;
    QString directoryServer;  // sonetra.cfg "directoryurl"; empty: the servers are looked up

public slots:
    void showDirectory();
    void playDirectoryStation(const DirectoryStation& station);
    void addDirectoryStation(const DirectoryStation& station);

    // ---- history window (src/ui/mainwindow_history.cpp) ----
public:
    ShowHistory* historyDialog = nullptr;  // made on first use, kept until the window goes

public slots:
    void showHistory();
    void on_bnShowHistory_clicked();

    // ---- recording: the button and its animation (the recording itself is the Player's) ----
public:
    bool isRecording = false;  // the button's animation runs
    QMovie* recMovie = nullptr;

public slots:
    void on_pbRecord_clicked();
    void setRecButtonIcon(int frame);
    void showRecording(bool recording);  // runs or stops the button's animation

    // ---- spectrum (src/ui/mainwindow_spectrum.cpp) ----
public:
    QImage* spectrumImage = nullptr;
    int spectrumMode = 1;         // 0 frequency bars, 1 frequency bands, 2 spectrogram, 3 waveform
    int spectrumColumn = 0;       // the column the spectrogram writes next
    unsigned silentTicks = 0;     // ticks in a row without sound
    quint64 spectrumFrames = 0;   // frames drawn; shows that a window nobody sees costs nothing

public slots:
    void specTimeout();
    void on_specButton_clicked();

protected:
    // The spectrum's timer rests while the window is hidden or minimised; these wake it.
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool spectrumSeen() const;
    void resumeSpectrum();

    // ---- online services (src/ui/mainwindow_online.cpp) ----
public:
    QMovie* logoMovie = nullptr;
    QNetworkAccessManager* netManager = nullptr;
    // From sonetra.cfg or the build; empty turns that service off (see src/online/).
    QString versionServer;
    QString pingServer;
    QString homePage;

public slots:
    void CheckNewVersion();
    void CheckNewVersionReply(QNetworkReply* reply);
    void pingRadio();
    void pingReply(QNetworkReply* reply);
    void setLogoButtonIcon(int frame);
    void on_pbLogo_clicked();

    // ---- the desktop (src/ui/mainwindow_desktop.cpp) ----
public:
    Mpris* mpris = nullptr;          // media controls; none without a session bus
    Notifier* notifier = nullptr;    // track notifications wherever a bus has a server; none without a bus
    TrayWatcher* trayWatcher = nullptr;

public slots:
    void playFromDesktop();  // the selected station, else the one playing last, else the one remembered
    void playNextStation();
    void playPreviousStation();
    void playAddress(const QUrl& address);  // as a station of its own that the tree does not keep
    void raiseWindow();

private slots:
    void followTray(bool available);
    void rememberStation(Player::State state);

private:
    void setUpDesktop();
    void playNeighbour(int step);
    void showTrackNotification(const QString& track);

    // ---- visualization (src/ui/mainwindow_visual.cpp) ----
public:
    Visualization* visualization = nullptr;

public slots:
    void showVisualization();

private:
    void setUpVisualization();
    void visualizationFollowsPlayback(Player::State state);
};
