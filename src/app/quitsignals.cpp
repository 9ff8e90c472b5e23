#include "quitsignals.h"

#include <QDebug>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long the orderly shutdown may take once a signal asked for it.
const unsigned kShutdownSeconds = 4;

int signalPipe[2] = {-1, -1};

// Only async-signal-safe calls here: the GUI thread learns of the signal through the pipe.
void onSignal(int number)
{
    const int saved = errno;
    const char byte = char(number);
    if (write(signalPipe[1], &byte, 1) < 0) {
        // The pipe is full: a signal is already on its way.
    }
    errno = saved;
}

}  // namespace

void quitOnTerminationSignals(QObject* context, std::function<void()> quit)
{
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qWarning() << "No pipe for termination signals; they end the player at once";
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [quit = std::move(quit)] {
        char byte = 0;
        while (read(signalPipe[0], &byte, 1) > 0) {
        }
        qDebug() << "Termination signal" << int(byte) << "received; quitting";
        // SIGALRM's default action ends the process if the orderly way hangs.
        alarm(kShutdownSeconds);
        quit();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(number, &action, nullptr);
}
