// The main window: the view of the player. It builds the form, starts the audio session and
// composes the components and views that do the work: the station tree's commands, the views that
// render the Player (what plays, the tray, the spectrum, the record button, the connect dialog),
// the desktop bridge and the online services. Its own member functions are defined in one file
// per concern:
//   src/ui/mainwindow.cpp            construction, destruction, wiring
//   src/ui/mainwindow_settings.cpp   persisted settings; the data folder, recordings and help commands
//   src/ui/mainwindow_audio.cpp      the audio session's start and release
//   src/ui/mainwindow_form.cpp       the Play, Quit and volume controls
//   src/ui/mainwindow_tray.cpp       hiding on close, waking, the about box
//   src/ui/mainwindow_history.cpp    the history window
//   src/ui/mainwindow_desktop.cpp    the desktop bridge and life without a tray
//   src/ui/mainwindow_stations.cpp   hosting the station commands and the "Find stations" window
#pragma once

#include <QMainWindow>

#include "audiosession.h"
#include "player.h"
#include "shellconfig.h"

namespace Ui {
class MainWindow;
}

class ConnectionView;
class DesktopBridge;
class DirectoryHost;
class ErrorMessages;
class OnlineServices;
class ShowHistory;
class SpectrumView;
class StationCommands;
class TrayView;
class Visualization;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // With the settings the start-up read from sonetra.cfg.
    explicit MainWindow(const ShellSettings& shellSettings, QWidget* parent = nullptr);
    // Reads them from the standard data folder itself (a test in a fresh profile).
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Ui::MainWindow* ui = nullptr;
    // The one owner of playback state, volume included; goes after the audio library is released.
    Player* player = nullptr;
    const ShellSettings settings;  // what sonetra.cfg says
    AudioSession audio;            // started while the window is built, released before it goes

    // ---- the components and views it composes
    StationCommands* stations() const { return stationCommands; }
    DirectoryHost* directory() const { return stationDirectory; }
    TrayView* tray = nullptr;
    SpectrumView* spectrum = nullptr;
    ConnectionView* connectionView = nullptr;
    ErrorMessages* errors = nullptr;
    OnlineServices* online = nullptr;
    DesktopBridge* desktop = nullptr;  // MPRIS2 and notifications on the session bus
    Visualization* visualization = nullptr;
    ShowHistory* historyDialog = nullptr;  // made on first use, kept until the window goes

    // ---- settings kept between runs (src/ui/mainwindow_settings.cpp)
    QString RadioUID;  // the installation's identifier, made at the first start
    bool readSettings();  // true when the identifier was made now
    void writeSettings();

    // Once the window shows: the Player takes the audio library's shared settings.
    void INITDIALOG();

public slots:
    void showSettings();
    void showRecPath();
    void showHelp();
    void showHistory();
    void showAbout();
    void activateMainWin(const QString& pMsg);  // a second start's "Wakeup!"
    void raiseWindow();
    void on_pbPlay_clicked();
    void on_pbQuit_clicked();
    void quitInOrder();  // stops playback, then ends the event loops
    void on_slVolume_valueChanged(int value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void startAudioLibrary();  // version check, user agent, AAC plug-in, proxy, output device
    void setUpStations();
    void setUpDesktop();
    void setUpOnlineServices();

    StationCommands* stationCommands = nullptr;
    DirectoryHost* stationDirectory = nullptr;
};
