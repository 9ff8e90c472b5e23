// Whether the player has a D-Bus session bus to offer its media controls and notifications on.
#pragma once

// Before the application object exists: with no bus address and no bus socket of the user's
// session, the D-Bus library would launch a bus of its own for this process (one that outlives
// the player) as soon as anything in the toolkit asks for the session bus. The address is set
// to "disabled:" then, so that no part of the player starts one.
void preventSessionBusLaunch();

// True when a session bus is configured and answers.
bool sessionBusAvailable();
