// The audio library's lifetime: its start while the window is built, the one-time output
// set-up and the release at shutdown.
#include <QDebug>
#include <QMessageBox>

#include "mainwindow.h"
#include "shellconfig.h"

void MainWindow::startAudioLibrary()
{
    qDebug() << "Cheking BASS version";
    if ((BASS_GetVersion() >> 16) != BASSVERSION) {
        qDebug() << "An incorrect version of BASS.DLL was loaded";
        QMessageBox::warning(this, tr("warning"), tr("An incorrect version of BASS.DLL was loaded"),
                             QMessageBox::Ok);
    }

    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, tr(SONETRA_AGENT).toLocal8Bit().constData());

    if (!BASS_PluginLoad("bass_aac.dll", 0))
        qDebug() << "Unable to load bass_aac.ddl  BassError=" << BASS_ErrorGetCode();
}

void MainWindow::INITDIALOG() { player->setUpLibrary(); }

void MainWindow::shutdownAudio()
{
    // The Player's streams and any open still in progress go before the library does.
    player->shutdown();
    BASS_Free();
}
