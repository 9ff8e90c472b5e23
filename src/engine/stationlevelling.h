// The player's side of loudness levelling: the `loudness=` setting and the on/off switch turned
// into the audio library's channel attributes, and a station starting at the gain its cached
// loudness calls for. The library measures and levels; this only hands over and remembers.
#pragma once

#include <QString>

#include <optional>

#include "bass.h"
#include "loudnesscache.h"

struct LevellingSettings {
    static constexpr float kOff = 0.0f;      // the library's "no levelling"
    static constexpr float kDefaultTarget = -18.0f;

    float targetLufs = kDefaultTarget;       // kOff: `loudness=off`
    bool on = true;                          // the menu's switch
    QString dataFolder;                      // where the cache lives (ends with a separator); empty: none

    // The `loudness=` value: a target in LUFS (-70..-5) or "off"; empty means the default.
    // Anything else is refused (nullopt) and the caller keeps the default.
    static std::optional<float> parseTarget(const QString& text);
    // The settings from the `loudness=` value (a refused one is logged and gives the default),
    // the remembered switch and the data folder.
    static LevellingSettings from(const QString& loudnessValue, bool on, const QString& dataFolder);
};

class StationLevelling {
public:
    void configure(const LevellingSettings& settings);
    const LevellingSettings& settings() const { return settings_; }
    // The switch; takes effect on `playing` at once (0: nothing plays).
    void setOn(bool on, HSTREAM playing);

    // A stream of `url` was opened: it levels toward the target from its known gain.
    void start(HSTREAM stream, const QString& url);
    // The stream is about to be freed: what was measured of it is remembered.
    void release(HSTREAM stream);

private:
    float activeTarget() const;

    LevellingSettings settings_;
    LoudnessCache cache_;
    HSTREAM stream_ = 0;
    QString url_;
};
