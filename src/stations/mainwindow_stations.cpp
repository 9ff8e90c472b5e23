// PLACEHOLDER: the station tree's main-window functions; replaced by the station library work.
#include "mainwindow.h"

void MainWindow::setupRadioTree() {}
void MainWindow::playTreeItem(const QModelIndex&) {}
void MainWindow::AddStation(QModelIndex, RadioCL*) {}
void MainWindow::radioTreeSelectionChanges(const QModelIndex&, const QModelIndex&) {}
void MainWindow::singleClickTimeout() {}
void MainWindow::saveModel() {}
void MainWindow::removeRow() {}
void MainWindow::insertStation() {}
void MainWindow::insertSubfolder() {}
