// The visualization as the player drives it: the user asks for it (Ctrl+V), the next supervision
// tick of a playing station starts a visualizer window on the preset of sonetra.cfg (or, when that
// is unusable, on the system's presets), and every later tick hands it the sound just played.
// One visualizer at a time: asking again replaces it. It goes when playback stops and comes back
// with the next station while it is asked for; a window the user closed (or a visualizer that
// died) is not asked for any more. Nothing it does touches playback.
#pragma once

#include <QObject>
#include <QString>

#include "bass.h"

class Player;

class Visualization : public QObject {
    Q_OBJECT
public:
    // Follows `player`: draws on its supervision tick and goes when its playback stops.
    explicit Visualization(Player* player, QObject* parent = nullptr);
    ~Visualization() override;

    // The resolved `visual` setting (see visualpreset.h).
    void setPreset(const QString& path) { visualPlugin = path; }

    void request();            // Ctrl+V: the next tick starts a new visualizer
    void tick(HSTREAM stream); // every supervision tick, with the stream playing at that moment
    void playbackStopped();    // ends the visualizer; a request stays for the next station

    bool running() const { return visPlugin != 0; }

private:
    void start(HSTREAM stream);
    HSFX startOn(const QString& path, HSTREAM stream);
    void release();

    QString visualPlugin;
    bool visRequested = false;  // the user asked for the visualization
    bool visStarted = false;    // a start was tried for the current request
    bool visBusy = false;       // the step runs (a plug-in call may process events)
    HSFX visPlugin = 0;
};
