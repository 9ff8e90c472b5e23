// Features that are still to come: visualization. Their slots exist so that the window's wiring is complete; they do nothing yet.
#include "mainwindow.h"

void MainWindow::showVisualization() {}
