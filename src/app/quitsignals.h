// SIGTERM (a desktop session's logout, systemctl --user stop, kill), SIGINT and SIGHUP end the
// player the way File > Exit does, so that a recording is closed with its tags and the history
// is complete. The orderly way gets a few seconds; after them the process ends regardless.
#pragma once

#include <functional>

class QObject;

// `quit` runs on the GUI thread (the owner of `context`), once per signal received.
void quitOnTerminationSignals(QObject* context, std::function<void()> quit);
