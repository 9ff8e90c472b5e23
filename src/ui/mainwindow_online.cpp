// The window's side of the online services: the version check at start and the usage ping.
#include "mainwindow.h"

void MainWindow::CheckNewVersion() {}
void MainWindow::CheckNewVersionReply(QNetworkReply*) {}
void MainWindow::pingRadio() {}
void MainWindow::pingReply(QNetworkReply*) {}
