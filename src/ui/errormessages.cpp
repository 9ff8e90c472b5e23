// Telling the user about failures: audio-library errors with their code and the session's
// description of it, system errors with the system's own text, and the message box both use.
#include <QDebug>
#include <QMessageBox>
#include <cerrno>
#include <cstring>
#include <QWidget>

#include "audiosession.h"
#include "errormessages.h"

ErrorMessages::ErrorMessages(QWidget* window) : QObject(window), window(window) {}

ErrorMessages::~ErrorMessages() { delete messageBox; }

void ErrorMessages::Error(const char* es, int ec, bool bModal)
{
    // The value -1234 asks for the session's last error in place of a code from the caller.
    if (ec == -1234)
        ec = AudioSession::lastError();
    const QString description = AudioSession::errorText(ec);
    const QString message = QString::asprintf("\n%s   \n(error code: %d)   \n%s   \n", es, ec,
                                              description.toLocal8Bit().constData());
    qDebug() << "Error:" << message;
    showMessageBox(message, tr("Sonetra"), bModal, -1, -1, true);
}

int ErrorMessages::showWindowsError(const char* es, int ec, bool useLastError)
{
    // errno is copied first, since any later library call may change it. The code actually shown
    // is returned, and for 0 no system text is added.
    const int lastError = errno;
    if (useLastError)
        ec = lastError;
    const char* systemText = ec != 0 ? std::strerror(ec) : "";
    const QString message = QString::asprintf("\n %s \n Failed with Error %d: \n %s \n", es, ec, systemText);
    showMessageBox(message, tr("Sonetra"), true, -1, -1, true);
    return ec;
}

void ErrorMessages::showMessageBox(const QString& text, const QString& title, bool bModal, int x, int y, bool parented)
{
    // A modeless box the user has closed is merely hidden and is freed here, on the next message.
    if (messageBox && messageBox->isHidden()) {
        delete messageBox;
        messageBox = nullptr;
    }
    messageBox = new QMessageBox(parented ? window : nullptr);
    messageBox->setText(text);
    messageBox->setWindowTitle(title.isEmpty() ? tr("Sonetra") : title);
    // A negative coordinate leaves the placement to Qt.
    if (x >= 0 && y >= 0)
        messageBox->move(x, y);
    if (bModal) {
        // exec runs its own event loop, in which another message may replace messageBox. The local
        // pointer makes sure this box is the one deleted, and the member is cleared only if it
        // still points to it.
        QMessageBox* box = messageBox;
        box->exec();
        if (messageBox == box)
            messageBox = nullptr;
        delete box;
    } else {
        // show returns at once, so the box stays in messageBox after the call.
        messageBox->setModal(false);
        messageBox->show();
        messageBox->raise();
        messageBox->activateWindow();
    }
}
