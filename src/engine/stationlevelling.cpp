/*
 * Passes a loudness target and a start gain to BASS and carries the measured loudness from one
 * playing of a URL to the next. start notes the stream and its URL; release stores the library's
 * measurement under that URL, where the next start looks it up. configure replaces both settings
 * and cache, and brings a stream already started to the new target.
 */
#include "stationlevelling.h"

#include <QDebug>

#include <algorithm>

std::optional<float> LevellingSettings::parseTarget(const QString& text)
{
    const QString value = text.trimmed();
    if (value.isEmpty())
        return kDefaultTarget;
    if (value.compare("off", Qt::CaseInsensitive) == 0)
        return kOff;
    bool ok = false;
    const float lufs = value.toFloat(&ok);
    // The negated range also refuses "nan", which toFloat accepts. 0 is refused too, so kOff comes
    // only from "off".
    if (!ok || !(lufs >= -70.0f && lufs <= -5.0f))
        return std::nullopt;
    return lufs;
}

LevellingSettings LevellingSettings::from(const QString& loudnessValue, bool on, const QString& dataFolder)
{
    LevellingSettings settings;
    if (const std::optional<float> target = parseTarget(loudnessValue))
        settings.targetLufs = *target;
    else
        qDebug() << "loudness=" << loudnessValue << "is neither a target in LUFS (-70..-5) nor off; levelling to"
                 << kDefaultTarget;
    settings.on = on;
    settings.dataFolder = dataFolder;
    return settings;
}

void StationLevelling::configure(const LevellingSettings& settings)
{
    settings_ = settings;
    cache_ = LoudnessCache(settings.dataFolder.isEmpty() ? QString() : settings.dataFolder + "loudness.txt");
    if (stream_)
        BASS_ChannelSetAttribute(stream_, BASS_ATTRIB_LOUDNESS_TARGET, activeTarget());
}

void StationLevelling::setOn(bool on, HSTREAM playing)
{
    settings_.on = on;
    if (playing)
        BASS_ChannelSetAttribute(playing, BASS_ATTRIB_LOUDNESS_TARGET, activeTarget());
}

float StationLevelling::activeTarget() const
{
    return settings_.on ? settings_.targetLufs : LevellingSettings::kOff;
}

void StationLevelling::start(HSTREAM stream, const QString& url)
{
    stream_ = stream;
    url_ = url;
    const float target = activeTarget();
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_LOUDNESS_TARGET, target);
    const std::optional<float> known = cache_.loudness(url);
    // The start gain also holds when levelling is switched on later during this stream.
    const float levelTo = target != LevellingSettings::kOff ? target : settings_.targetLufs;
    if (known && levelTo != LevellingSettings::kOff) {
        // With target -18, a station known at -9 LUFS starts at -9 dB; one at -40 would need 22
        // and is held to 15.
        const float gain = std::clamp(levelTo - *known, -15.0f, 15.0f);
        qDebug() << "Loudness of" << url << "known:" << *known << "LUFS; starting at" << gain << "dB";
        BASS_ChannelSetAttribute(stream, BASS_ATTRIB_LOUDNESS_GAIN, gain);
    }
}

void StationLevelling::release(HSTREAM stream)
{
    if (stream == 0 || stream != stream_)
        return;
    // The measurement has to be read before the stream is freed; clearing stream_ makes a second
    // call for it do nothing.
    stream_ = 0;
    float lufs = 0.0f;
    if (BASS_ChannelGetAttribute(stream, BASS_ATTRIB_LOUDNESS, &lufs))
        cache_.remember(url_, lufs);
}
