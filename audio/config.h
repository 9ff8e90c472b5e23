// Library-wide settings (BASS_SetConfig / BASS_SetConfigPtr). Readers take a snapshot when a
// stream is created, so a change affects later streams only.
#pragma once

#include "parsers.h"

#include <string>

namespace sa {

struct NetSettings {
    std::string agent;        // empty: no User-Agent header
    bool useProxy = false;
    ProxySpec proxy;
    std::string caFile;       // BASS_CONFIG_NET_CAFILE; empty: the system's authorities
    int timeoutMs = 5000;     // BASS_CONFIG_NET_TIMEOUT
    int bufferMs = 5000;      // BASS_CONFIG_NET_BUFFER
    int prebufPercent = 75;   // BASS_CONFIG_NET_PREBUF
    int playlist = 0;         // BASS_CONFIG_NET_PLAYLIST
    bool prebufWait = true;   // BASS_CONFIG_NET_PREBUF_WAIT
};

NetSettings netSettings();
int playbackBufferMs();  // BASS_CONFIG_BUFFER

// Sample rate and channel count of everything the library decodes, mixes and plays.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

}  // namespace sa
