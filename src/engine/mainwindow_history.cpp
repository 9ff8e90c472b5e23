// The history file: one line per station start and per track, appended and flushed at once, so
// that nothing heard is lost when the program ends abruptly. Also the window's reaction to a
// new track title.
#include <QDate>
#include <QDebug>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTime>

#include "enginestate.h"
#include "mainwindow.h"
#include "radiocl.h"
#include "ui_mainwindow.h"

void MainWindow::AddToHistory(const QString& text, bool gap)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = QString(gap ? "\n" : "") + now.date().toString("dd.MM.yy") + " " +
                         now.time().toString("hh:mm") + "     " + text;
    qDebug() << "Adding to history:" << line;
    if (historyFile.isOpen()) {
        historyFile.write((line + "\n").toUtf8());
        historyFile.flush();
    }
    emit HistoryChanged(line);
}

void MainWindow::on_UpdTrackInfo(QString pTrackInfo)
{
    if (pTrackInfo.isEmpty())
        return;
    if (!isPlaying) {
        // A title that was on its way when the station stopped.
        qDebug() << "Track info after stop ignored:" << pTrackInfo;
        return;
    }
    qDebug() << "Updating track info: " << pTrackInfo;
    ui->lTrackNameTxt->setText(pTrackInfo);
    AddToHistory("     " + pTrackInfo, false);
    if (trayIcon) {
        trayIcon->setToolTip(QString(pTrackInfo).replace("&", "&&&"));
        if (trayNotif)
            trayIcon->showMessage(currentRadio ? currentRadio->title : QString(), tr("Next track: ") + pTrackInfo,
                                  QSystemTrayIcon::Information, 10000);
    }
}
