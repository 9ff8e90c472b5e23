/*
 * Clicks go straight to the Player, and the icon changes only when the Player reports that a
 * recording began or ended. The button thus shows the recording itself, not the last click, and
 * the movie's running state doubles as the memory of what is shown.
 */
#include "recordbutton.h"

#include <QIcon>
#include <QMovie>
#include <QPushButton>

RecordButton::RecordButton(QPushButton* button, Player* player)
    : QObject(button), button(button), movie(new QMovie(":/images/rec_animation.gif", QByteArray(), this))
{
    connect(movie, &QMovie::frameChanged, this, [this] { this->button->setIcon(QIcon(movie->currentPixmap())); });
    connect(button, &QPushButton::clicked, player, &Player::toggleRecording);
    connect(player, &Player::recordingChanged, this, &RecordButton::showRecording);
    connect(player, &Player::stateChanged, this, &RecordButton::follow);
    // Stays disabled until a state change to Playing reaches follow().
    button->setEnabled(false);
}

bool RecordButton::isAnimating() const { return movie->state() == QMovie::Running; }

void RecordButton::follow(Player::State state) { button->setEnabled(state == Player::State::Playing); }

void RecordButton::showRecording(bool recording)
{
    if (recording == isAnimating())
        return;
    if (recording) {
        movie->start();
    } else {
        movie->stop();
        // A stopped movie would leave its last frame on the button.
        button->setIcon(QIcon());
    }
}
