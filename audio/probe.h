// Format detection of a stream's first bytes, done on a copy by the creating call, so that the
// download buffer stays untouched until BASS_ChannelPlay.
#pragma once

#include <atomic>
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
// `contentType` is the server's claim; it is only believed when a trial decode agrees. Only the
// demuxers of format_guard.h are offered. `abort` (may be null) ends the probe early;
// the caller then finds its own flag set.
ProbeResult probeFormat(const std::vector<uint8_t>& bytes, bool complete, const std::string& contentType,
                        FormatInfo& info, const std::atomic<bool>* abort = nullptr);

// Whether the codec needs the AAC plug-in, and whether it can be decoded at all right now.
bool needsAacPlugin(int codecId);
bool decoderAvailable(int codecId);
void enableAacDecoding();
bool aacDecodingEnabled();
unsigned channelType(const FormatInfo& info);  // BASS_CTYPE_xxx
unsigned aacPluginHandle();

// Size of a stream's download buffer: `bufferMs` (BASS_CONFIG_NET_BUFFER) of the stream's rate.
// The rate is the icy-br header's (kbit/s, 0 when absent) unless the probed codec rate
// (bit/s, 0 when unknown) differs from it by more than a factor of two; 128 kbit/s when neither
// is known. Kept between 4 KB and 4 MB whatever a server claims.
constexpr int64_t kMinDownloadBuffer = 4096;
constexpr int64_t kMaxDownloadBuffer = 4 * 1024 * 1024;
int64_t downloadBufferBytes(int bufferMs, int headerKbps, int64_t probedBitsPerSecond);
}  // namespace sa
