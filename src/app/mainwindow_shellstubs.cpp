// PLACEHOLDER: the shell's functions until the application shell work replaces this file.
#include <QCloseEvent>
#include "mainwindow.h"

// Null until a MainWindow has been constructed, so code reaching the window through this pointer
// has to run after that.
MainWindow* mainWindow = nullptr;

// Publishes the window at once, before any caller holds the finished object. The widgets, timers
// and models are not created here and keep the null defaults of the header.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) { mainWindow = this; }
MainWindow::~MainWindow() {}
void MainWindow::INITDIALOG() {}
void MainWindow::on_MainWindow_clickOff() {}
void MainWindow::setStreamVolume(float) {}
// Reports that no settings were read and changes no field, so the header's defaults stay, for
// example volume at 0.5.
bool MainWindow::readSettings() { return false; }
void MainWindow::writeSettings() {}
void MainWindow::Error(const char*, int, bool) {}
void MainWindow::showWindowsError(const char*, int) {}
void MainWindow::showMessageBox(const QString&, bool) {}
void MainWindow::showSettings() {}
void MainWindow::showRecPath() {}
void MainWindow::showHelp() {}
void MainWindow::setTrayIconState(int) {}
void MainWindow::createActions() {}
void MainWindow::createTrayIcon() {}
void MainWindow::on_MainWindow_close() {}
void MainWindow::on_UpdRadioInfo(QString, QString, QString, QString) {}
void MainWindow::activateMainWin(const QString&) {}
void MainWindow::iconActivated(QSystemTrayIcon::ActivationReason) {}
void MainWindow::exitPlayer() {}
void MainWindow::showAbout() {}
void MainWindow::switchNotifs() {}
void MainWindow::on_pbPlay_clicked() {}
void MainWindow::on_pbQuit_clicked() {}
// Ignoring the event refuses the close, so the window stays open.
void MainWindow::closeEvent(QCloseEvent* event) { event->ignore(); }
