// The spectrum area of the control panel, drawn from the Player's stream.
#include "mainwindow.h"

void MainWindow::specTimeout() {}
