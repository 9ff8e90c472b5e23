// The history window on the main window: made on first use and fed the Player's new lines.
#include <QDebug>

#include "mainwindow.h"
#include "shellconfig.h"
#include "showhistory.h"

void MainWindow::showHistory()
{
    qDebug() << "MainWindow::on_showHistoryAction_triggered";
    if (!historyDialog) {
        historyDialog = new ShowHistory(settings.dataFolder + "history.txt", this);
        connect(player, &Player::historyLineAdded, historyDialog, &ShowHistory::OnHistoryChanged);
    }
    historyDialog->show();
}
