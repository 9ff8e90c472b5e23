/*
 * Drives the visualizer from the Player's signals. request() only resets flags; the next tick()
 * then calls start(), which tries the configured preset and then the system's folder through
 * startOn(), and later ticks render the current stream into the plug-in. The handle visPlugin is
 * freed in release() alone, which a restart, a closed window, the end of playback and the
 * destructor all go through. visRequested survives playbackStopped(), so the following station's
 * first tick starts the visualizer again.
 */
#include "visualization.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "player.h"
#include "visualpreset.h"

Visualization::Visualization(Player* player, QObject* parent) : QObject(parent)
{
    // After the Player's own step of the same tick: the stream is the one playing now.
    connect(player, &Player::supervisionTick, this, [this, player] { tick(player->stream()); });
    connect(player, &Player::stateChanged, this, [this, player](Player::State state) {
        if (state != Player::State::Stopped && state != Player::State::Failed)
            return;
        // Changing stations stops and starts again at once; the window stays for the next station then.
        QTimer::singleShot(0, this, [this, player] {
            const Player::State now = player->state();
            if (now == Player::State::Stopped || now == Player::State::Failed)
                playbackStopped();
        });
    });
}

Visualization::~Visualization()
{
    release();
}

void Visualization::request()
{
    visStarted = false;
    visRequested = true;
}

void Visualization::tick(HSTREAM stream)
{
    // A tick delivered from inside a plug-in call returns here, so it can neither start a second
    // plug-in nor render again while the outer call is still running.
    if (visBusy)
        return;
    visBusy = true;
    if (visRequested && !visStarted) {
        start(stream);
    } else if (visStarted && visPlugin) {
        // Only BASS_ERROR_ENDED ends the visualization; after another render error the plug-in is
        // kept and the next tick tries again.
        if (!BASS_SFX_PluginRender(visPlugin, stream, nullptr) && BASS_ErrorGetCode() == BASS_ERROR_ENDED) {
            qDebug() << "The visualization window was closed or its program ended";
            release();
            visRequested = false;
            visStarted = false;
        }
    }
    visBusy = false;
}

void Visualization::playbackStopped()
{
    if (!visPlugin)
        return;
    qDebug() << "Playback stopped: the visualization ends";
    release();
    visStarted = false;
}

void Visualization::start(HSTREAM stream)
{
    qDebug().noquote() << "Starting WinVisualization" << ('"' + visualPlugin + '"');
    release();  // asked again while running: the new one replaces the old
    visPlugin = startOn(visualPlugin, stream);
    const QString fallback = systemPresetFolder();
    // QFileInfo compares the files and not the spelling, so a setting that already names the
    // system's folder is not tried twice.
    if (!visPlugin && !fallback.isEmpty() && QFileInfo(fallback) != QFileInfo(visualPlugin)) {
        qDebug().noquote() << "Falling back to the system's presets in" << fallback;
        visPlugin = startOn(fallback, stream);
    }
    // Set even when both attempts failed: tick() then does nothing instead of retrying on every
    // tick, until request() clears the flag.
    visStarted = true;
    if (visPlugin)
        BASS_SFX_PluginRender(visPlugin, stream, nullptr);
}

HSFX Visualization::startOn(const QString& path, HSTREAM stream)
{
    const HSFX plugin = BASS_SFX_PluginCreate(QFile::encodeName(path).constData(), nullptr, 0, 0, 0);
    int error = BASS_ErrorGetCode();
    if (plugin) {
        BASS_SFX_PluginSetStream(plugin, stream);
        if (BASS_SFX_PluginStart(plugin)) {
            qDebug() << "Visualization plugin started";
            return plugin;
        }
        // Read before the plug-in is freed, because a later library call may replace the stored
        // error code.
        error = BASS_ErrorGetCode();
        BASS_SFX_PluginFree(plugin);
    }
    qDebug() << "Visualization plugin FAILED to start, BassError=" << error;
    return 0;
}

void Visualization::release()
{
    if (visPlugin)
        BASS_SFX_PluginFree(visPlugin);
    // The zero marks "no visualizer" for running() and tick(), and lets release() be called again
    // without a second free.
    visPlugin = 0;
}
