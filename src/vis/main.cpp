// sonetra-vis: the visualization window the player starts for each visualization (see the
// BASS_SFX_Plugin calls of the audio library). It draws MilkDrop presets to the sound the player
// sends on standard input and ends when that input ends or its window is closed.
//   sonetra-vis --preset PATH [--size WIDTHxHEIGHT]
// The window appears on the player's "SHOW" command.
#include <QGuiApplication>
#include <QSurfaceFormat>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

#include "inputreader.h"
#include "presetwindow.h"

namespace {

struct Options {
    QString preset;
    int width = 400;
    int height = 300;
};

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--preset") == 0) {
            options.preset = QString::fromLocal8Bit(argv[i + 1]);
        } else if (strcmp(argv[i], "--size") == 0) {
            if (sscanf(argv[i + 1], "%dx%d", &options.width, &options.height) != 2 || options.width < 16
                || options.height < 16 || options.width > 8192 || options.height > 8192)
                return false;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.preset.isEmpty();
}

// Leaves without running destructors: the renderer's own is unsafe, and nothing needs saving.
[[noreturn]] void leave(int code)
{
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        fprintf(stderr, "usage: %s --preset PATH [--size WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
#ifdef __linux__
    // Goes with the player even while too busy to see its input end (loading a large collection).
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1)
        return 0;
#endif
    // The drawing is a nicety: the player's own threads come first.
    if (nice(10) == -1)
        perror("nice");

    QGuiApplication app(argc, argv);
    app.setApplicationName("sonetra-vis");

    PresetWindow window(options.preset, QStringLiteral(SONETRA_PROJECTM_DATADIR));
    window.resize(options.width, options.height);

    InputReader input(STDIN_FILENO);
    QObject::connect(&input, &InputReader::showRequested, &window, [&window] {
        window.show();
        window.raise();
    });
    QObject::connect(&input, &InputReader::hideRequested, &window, &QWindow::hide);
    QObject::connect(&input, &InputReader::framesArrived, &window, &PresetWindow::addFrames);
    QObject::connect(&input, &InputReader::inputEnded, &app, [] { leave(0); });

    app.setQuitOnLastWindowClosed(true);
    leave(app.exec());
}
