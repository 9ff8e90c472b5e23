/*
 * Ties one connect dialog to the Player's signals. dialog_ is non-null exactly while an attempt is
 * on screen, and the wait cursor is set and restored along with it; open and close are the pair
 * that keeps this true, and the other slots do nothing without a dialog.
 */
#include "connectionview.h"

#include <QApplication>
#include <QDebug>
#include <QWidget>

#include "connectionprogress.h"

ConnectionView::ConnectionView(Player* player, QWidget* window) : QObject(window), player(player), window(window)
{
    connect(player, &Player::connectionStarted, this, &ConnectionView::open);
    connect(player, &Player::connectingTo, this, &ConnectionView::showUrl);
    connect(player, &Player::prebufferProgress, this, &ConnectionView::showProgress);
    connect(player, &Player::stateChanged, this, &ConnectionView::follow);
}

ConnectionView::~ConnectionView()
{
    if (dialog_)
        QApplication::restoreOverrideCursor();
    delete dialog_;
}

// Not modal in the blocking sense: the dialog shuts the window off from input while it is up,
// but the event loop goes on, so nothing waits for the network.
void ConnectionView::open(const QString& stationTitle, const QString& firstUrl)
{
    // A new start while the dialog is up reuses it. Override cursors stack in Qt, so setting a
    // second one would outlast the single restore in close.
    if (dialog_) {
        dialog_->setRadioTitle(stationTitle);
        dialog_->setURL(firstUrl);
        return;
    }
    dialog_ = new ConnectionProgress(stationTitle, window);
    dialog_->setURL(firstUrl);
    connect(dialog_, &QDialog::rejected, this, [this] {
        // Closing comes first, so a state change caused by stop() finds no dialog and has no
        // effect.
        close(false);
        player->stop();
    });
    const int width = dialog_->geometry().size().width();
    dialog_->move(window->x() + window->width() / 2 - width / 2, window->y() + window->height() / 2);
    dialog_->setModal(true);
    dialog_->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ConnectionView::close(bool established)
{
    if (!dialog_)
        return;
    ConnectionProgress* dialog = dialog_;
    // Cleared and disconnected before the dialog is accepted or hidden, so nothing that follows
    // can re-enter through it.
    dialog_ = nullptr;
    dialog->disconnect(this);
    if (established)
        dialog->OnConnectionEstablished();
    else
        dialog->hide();
    QApplication::restoreOverrideCursor();
    // Later: this may run inside the dialog's own Cancel handler.
    dialog->deleteLater();
}

void ConnectionView::follow(Player::State state)
{
    // Connecting and prebuffering keep the dialog open; any state besides these and Playing ends
    // the attempt.
    if (state == Player::State::Playing)
        close(true);
    else if (state != Player::State::Connecting && state != Player::State::Prebuffering)
        close(false);
}

void ConnectionView::showUrl(const QString& urlOrStatus)
{
    if (dialog_)
        dialog_->setURL(urlOrStatus);
}

void ConnectionView::showProgress(int tenthsOfPercent)
{
    if (dialog_)
        dialog_->OnConnectionProgressUpdate(tenthsOfPercent);
}
