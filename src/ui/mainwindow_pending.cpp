// Features that are still to come: spectrum, visualization and the online services. Their slots exist so that the window's wiring is complete; they do nothing yet.
#include "mainwindow.h"

void MainWindow::specTimeout() {}
void MainWindow::showVisualization() {}
void MainWindow::CheckNewVersion() {}
void MainWindow::CheckNewVersionReply(QNetworkReply*) {}
void MainWindow::pingRadio() {}
void MainWindow::pingReply(QNetworkReply*) {}
