// PLACEHOLDER: history file writing; replaced by the engine work.
#include "mainwindow.h"

void MainWindow::AddToHistory(const QString&) {}
