// The Player's loudness levelling: settings handed in as values, the switch applied to the
// playing stream at once.
#include "player.h"

void Player::setLevelling(const LevellingSettings& settings)
{
    const bool changed = settings.on != levelling_.settings().on;
    levelling_.configure(settings);
    if (const HSTREAM stream = currentStream)
        levelling_.setOn(settings.on, stream);
    if (changed)
        emit levellingChanged(settings.on);
}

void Player::setLevellingOn(bool on)
{
    if (on == levelling_.settings().on)
        return;
    levelling_.setOn(on, currentStream);
    emit levellingChanged(on);
}
