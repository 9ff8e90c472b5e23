// Telling the user about failures: audio-library errors with their code and description,
// system errors with the system's own text, and the message box both use.
#include <QDebug>
#include <QMessageBox>
#include <cerrno>
#include <cstring>

#include "shellconfig.h"
#include "mainwindow.h"

// Turns failure codes into text and puts that text in a message box. The table built here must be
// filled before Error is called, because Error looks its descriptions up there and shows a blank
// one for a code it doesn't find. System errors bypass the table and take their text from the C
// library. Both routes end in showMessageBox, which shares the messageBox pointer between calls so
// that a later call can clear away a box the user has closed.
bool MainWindow::buildErrorTexts()
{
    static const struct {
        int code;
        const char* text;
    } texts[] = {
        {0, QT_TR_NOOP("all is OK")},
        {1, QT_TR_NOOP("memory error")},
        {2, QT_TR_NOOP("can't open the file")},
        {3, QT_TR_NOOP("can't find a free/valid driver")},
        {4, QT_TR_NOOP("the sample buffer was lost")},
        {5, QT_TR_NOOP("invalid handle")},
        {6, QT_TR_NOOP("unsupported sample format")},
        {7, QT_TR_NOOP("invalid position")},
        {8, QT_TR_NOOP("BASS_Init has not been successfully called")},
        {9, QT_TR_NOOP("BASS_Start has not been successfully called")},
        {14, QT_TR_NOOP("already initialized/paused/whatever")},
        {18, QT_TR_NOOP("can't get a free channel")},
        {19, QT_TR_NOOP("an illegal type was specified")},
        {20, QT_TR_NOOP("an illegal parameter was specified")},
        {21, QT_TR_NOOP("no 3D support")},
        {22, QT_TR_NOOP("no EAX support")},
        {23, QT_TR_NOOP("illegal device number")},
        {24, QT_TR_NOOP("not playing")},
        {25, QT_TR_NOOP("illegal sample rate")},
        {27, QT_TR_NOOP("the stream is not a file stream")},
        {29, QT_TR_NOOP("no hardware voices available")},
        {31, QT_TR_NOOP("the MOD music has no sequence data")},
        {32, QT_TR_NOOP("no internet connection could be opened")},
        {33, QT_TR_NOOP("couldn't create the file")},
        {34, QT_TR_NOOP("effects are not available")},
        {37, QT_TR_NOOP("requested data is not available")},
        {38, QT_TR_NOOP("the channel is a \"decoding channel\"")},
        {39, QT_TR_NOOP("a sufficient DirectX version is not installed")},
        {40, QT_TR_NOOP("connection timedout")},
        {41, QT_TR_NOOP("unsupported file format")},
        {42, QT_TR_NOOP("unavailable speaker")},
        {43, QT_TR_NOOP("invalid BASS version (used by add-ons)")},
        {44, QT_TR_NOOP("codec is not available/supported")},
        {45, QT_TR_NOOP("the channel/file has ended")},
        {46, QT_TR_NOOP("the device is busy")},
        {-1, QT_TR_NOOP("some other mystery problem")},
    };
    bassErrorTexts.clear();
    // The table holds the source strings, and tr looks up the translation here, at run time, so
    // another call rebuilds the texts in the language then installed.
    for (const auto& t : texts)
        bassErrorTexts.insert(t.code, tr(t.text));
    // Inserting a code twice replaces its earlier text, so a duplicate row leaves fewer entries
    // than rows and gives false.
    return bassErrorTexts.size() == int(sizeof texts / sizeof texts[0]);
}

void MainWindow::Error(const char* es, int ec, bool bModal)
{
    if (ec == -1234)
        ec = BASS_ErrorGetCode();
    const QString description = bassErrorTexts.value(ec, QString());
    const QString message = QString::asprintf("\n%s   \n(error code: %d)   \n%s   \n", es, ec,
                                              description.toLocal8Bit().constData());
    qDebug() << "Error:" << message;
    showMessageBox(message, tr("Sonetra"), bModal, -1, -1, true);
}

int MainWindow::showWindowsError(const char* es, int ec, bool useLastError)
{
    // Copied before anything else runs, since later library calls may change errno.
    const int lastError = errno;
    if (useLastError)
        ec = lastError;
    // Code 0 gets an empty text, as strerror would describe it as a success.
    const char* systemText = ec != 0 ? std::strerror(ec) : "";
    const QString message = QString::asprintf("\n %s \n Failed with Error %d: \n %s \n", es, ec, systemText);
    showMessageBox(message, tr("Sonetra"), true, -1, -1, true);
    return ec;
}

void MainWindow::showMessageBox(const QString& text, const QString& title, bool bModal, int x, int y, bool parented)
{
    // A non-modal box stays allocated after the user closes it, only hidden; it is freed here, on
    // the next message.
    if (messageBox && messageBox->isHidden()) {
        delete messageBox;
        messageBox = nullptr;
    }
    messageBox = new QMessageBox(parented ? this : nullptr);
    messageBox->setText(text);
    messageBox->setWindowTitle(title.isEmpty() ? tr("Sonetra") : title);
    // Both coordinates must be given: with the usual -1, -1, or with 0, -1, the box keeps its
    // default place.
    if (x >= 0 && y >= 0)
        messageBox->move(x, y);
    if (bModal) {
        // exec runs a nested event loop in which another message may take over messageBox. The
        // local pointer keeps hold of this box, and the member is cleared only if it still points
        // to it.
        QMessageBox* box = messageBox;
        box->exec();
        if (messageBox == box)
            messageBox = nullptr;
        delete box;
    } else {
        messageBox->setModal(false);
        messageBox->show();
        messageBox->raise();
        messageBox->activateWindow();
    }
}
