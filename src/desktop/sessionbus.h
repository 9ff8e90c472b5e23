// Whether the player has a D-Bus session bus to offer its media controls and notifications on.
#pragma once

// True when a session bus is configured and answers. An unset address counts as no bus unless
// the bus socket of the user's session exists: otherwise the D-Bus library would launch a bus
// of its own for this process, one that outlives the player.
bool sessionBusAvailable();
