// The main window: the view of the player. It owns the form, the tray icon and the dialogs, hosts
// the station tree's commands, calls the Player's few public functions and renders its signals.
// Its member functions are defined in one file per concern:
//   src/ui/mainwindow.cpp            construction, destruction, wiring
//   src/ui/mainwindow_playback.cpp   rendering the Player: labels, buttons, connect dialog, tray state
//   src/ui/mainwindow_settings.cpp   configuration file and persisted settings
//   src/ui/mainwindow_audio.cpp      audio library start and release
//   src/ui/mainwindow_errors.cpp     message boxes for errors
//   src/ui/mainwindow_form.cpp       form handlers, window dragging, station labels
//   src/ui/mainwindow_tray.cpp       hide/wake/quit, the about box
//   src/ui/mainwindow_history.cpp    the history window
//   src/ui/mainwindow_desktop.cpp    media controls and notifications of the desktop, life without a tray
//   src/ui/mainwindow_visual.cpp     the visualization window: Ctrl+V and its ties to the Player
//   src/ui/mainwindow_stations.cpp   hosting the station commands and the "Find stations" window
#pragma once

#include <QMainWindow>
#include <QMap>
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
class ConnectionView;
class OnlineServices;
class SpectrumView;
class TrayView;
class DesktopBridge;
class DirectoryHost;
class ShowHistory;
class StationCommands;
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
    // From sonetra.cfg or the build; empty turns that service off (see src/online/).
    QString versionServer;
    QString pingServer;
    QString homePage;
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
    void on_MainWindow_close();

    // The views that render the Player themselves.
    TrayView* tray = nullptr;
    SpectrumView* spectrum = nullptr;
    ConnectionView* connectionView = nullptr;
    OnlineServices* online = nullptr;

    QPoint dragPosition;

public slots:
    void on_UpdRadioInfo(QString pRadioTitle, QString pRadioWeb, QString pGenre, QString pBPS);
    // A click on the station's web-site link: opened only when it is an http or https address.
    void openStationLink(const QString& link);
    void on_UpdTrackInfo(QString pTrackInfo);
    void activateMainWin(const QString& pMsg);
    void exitPlayer();
    void showAbout();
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
    void clearTrackLabels();


private slots:
    void renderState(Player::State state);
    void showConnectionFailed(const QString& text);
    void showPrebufferProgress(int progress);
    void showBufferFill(int percent);
    void showBuffering(bool buffering);
    void showNetRate(int kbitsPerSecond);
    void showPlayerError(const QString& text, int code, bool modal);

private:
    void showNetStatsReset();

    // ---- stations: the tree's commands and the "Find stations" window, hosted here ----
public:
    StationCommands* stations() const { return stationCommands; }
    DirectoryHost* directory() const { return stationDirectory; }
    QString directoryServer;  // sonetra.cfg "directoryurl"; empty: the servers are looked up

private:
    void setUpStations();

    StationCommands* stationCommands = nullptr;
    DirectoryHost* stationDirectory = nullptr;

    // ---- history window (src/ui/mainwindow_history.cpp) ----
public:
    ShowHistory* historyDialog = nullptr;  // made on first use, kept until the window goes

public slots:
    void showHistory();
    void on_bnShowHistory_clicked();

    // ---- the desktop (src/ui/mainwindow_desktop.cpp) ----
public:
    DesktopBridge* desktop = nullptr;  // MPRIS2 and notifications on the session bus

public slots:
    void raiseWindow();

private:
    void setUpDesktop();
    void setUpOnlineServices();

    // ---- visualization (src/ui/mainwindow_visual.cpp) ----
public:
    Visualization* visualization = nullptr;

public slots:
    void showVisualization();

private:
    void setUpVisualization();
    void visualizationFollowsPlayback(Player::State state);
};
