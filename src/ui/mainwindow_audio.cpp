// The audio session as the window runs it: started while the window is built, the Player attached
// once the window shows, released at shutdown. The session itself is in src/engine/audiosession.h.
#include <QDebug>
#include <QMessageBox>
#include <cstdlib>

#include "errormessages.h"
#include "mainwindow.h"
#include "shellconfig.h"

void MainWindow::startAudioLibrary()
{
    if (!AudioSession::versionMatches()) {
        // The library's Windows file name, kept in the text the user has always seen.
        qDebug() << "An incorrect version of BASS.DLL was loaded";
        QMessageBox::warning(this, tr("warning"), tr("An incorrect version of BASS.DLL was loaded"),
                             QMessageBox::Ok);
    }
    audio.prepare(tr(SONETRA_AGENT));
    audio.setNetwork(settings.network);
    if (!audio.start()) {
        // The library's own words say why (no device, no sound server); a system error text
        // for the exit code would say nothing true.
        errors->Error(tr("Unable to start the sound library").toLocal8Bit().constData(), AudioSession::lastError(), true);
        std::exit(86);
    }
}

void MainWindow::INITDIALOG() { audio.attach(player); }
