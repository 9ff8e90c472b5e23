// PLACEHOLDER: the playback engine's main-window functions; replaced by the engine work.
#include "enginestate.h"
#include "mainwindow.h"

void MainWindow::StartPlayback() {}
void MainWindow::StartURL(const QString&) {}
void MainWindow::StopPlayback() {}
void MainWindow::resetNetStats() {}
void MainWindow::OnConnectionStartFailed() {}
void MainWindow::prebufTimeout() {}
void MainWindow::updateTimeout() {}
void MainWindow::updateBufferStatus() {}
void MainWindow::on_PlaybackStarts() {}
void MainWindow::on_SyncLost() {}
void MainWindow::pingRadio() {}
void MainWindow::on_UpdTrackInfo(QString) {}
void MyThread::OpenURL() {}
void DoMeta() {}
void CALLBACK urlDownloadProc(const void*, DWORD, void*) {}
void CALLBACK MetaChangeSync(HSYNC, DWORD, DWORD, void*) {}
void CALLBACK EndSync(HSYNC, DWORD, DWORD, void*) {}
