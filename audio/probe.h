// Format detection of a stream's first bytes, done on a copy by the creating call, so that the
// download buffer stays untouched until BASS_ChannelPlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVInputFormat;

namespace sa {

struct FormatInfo {
    const AVInputFormat* inputFormat = nullptr;
    int codecId = 0;  // AVCodecID
    std::string formatName;
    std::string codecName;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;                // bit/s, 0 if unknown
    std::vector<std::string> comments;  // "KEY=value" of an Ogg stream
};

// FFmpeg logs only fatal errors: the library reports through its own log lines.
void quietFfmpeg();

enum class ProbeResult { Found, NeedMore, NotAudio };

// `complete`: no more bytes will come (the download ended or the probe limit was reached).
// `contentType` is the server's claim; it is only believed when a trial decode agrees.
ProbeResult probeFormat(const std::vector<uint8_t>& bytes, bool complete, const std::string& contentType,
                        FormatInfo& info);

// Whether the codec needs the AAC plug-in, and whether it can be decoded at all right now.
bool needsAacPlugin(int codecId);
bool decoderAvailable(int codecId);
void enableAacDecoding();
bool aacDecodingEnabled();
unsigned channelType(const FormatInfo& info);  // BASS_CTYPE_xxx
unsigned aacPluginHandle();
}  // namespace sa
