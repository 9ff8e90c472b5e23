// Features that are still to come: recording, spectrum, visualization, history window and the
// online services. Their slots exist so that the window's wiring is complete; they do nothing yet.
#include "mainwindow.h"

void MainWindow::on_ClickRecord() {}
void MainWindow::setRecButtonIcon(int) {}
void MainWindow::specTimeout() {}
void MainWindow::showHistory() {}
void MainWindow::showVisualization() {}
void MainWindow::CheckNewVersion() {}
void MainWindow::CheckNewVersionReply(QNetworkReply*) {}
void MainWindow::pingRadio() {}
void MainWindow::pingReply(QNetworkReply*) {}
