/*
 * Copies the latest FFT or float samples of the player's current stream into the caller's buffer
 * for drawing.
 */
#include "soundprobe.h"

#include "player.h"

namespace SoundProbe {

bool spectrum(const Player& player, float* bins)
{
    const HSTREAM stream = player.stream();
    return stream != 0 && BASS_ChannelGetData(stream, bins, BASS_DATA_FFT2048) != DWORD(-1);
}

int waveform(const Player& player, std::vector<float>& samples, int frames)
{
    samples.clear();
    const HSTREAM stream = player.stream();
    BASS_CHANNELINFO info;
    if (stream == 0 || !BASS_ChannelGetInfo(stream, &info) || info.chans == 0)
        return 0;
    // Zeros come first, so a read that fails or delivers fewer frames leaves silence in the rest.
    samples.assign(size_t(info.chans) * size_t(frames), 0.0f);
    BASS_ChannelGetData(stream, samples.data(), DWORD(samples.size() * sizeof(float)) | BASS_DATA_FLOAT);
    return int(info.chans);
}

}  // namespace SoundProbe
