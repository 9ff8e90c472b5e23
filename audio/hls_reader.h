// Live HLS through FFmpeg's HLS demuxer: it fetches the playlist and its segments (AAC or MPEG
// audio in MPEG-TS or fragmented MP4) and hands out the audio frames as a self-framing byte
// stream (ADTS or MPEG audio frames), which the connection puts into the download buffer like
// the bytes of any other stream. It runs on the connection's network thread.
#pragma once

#include "config.h"
#include "hls_fetch.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace sa {

// An address that names an HLS playlist: its path ends in ".m3u8".
bool looksLikeHlsAddress(std::string_view url);
// An answer that is an HLS playlist: its Content-Type, or a "#EXTM3U" text with HLS tags.
bool looksLikeHlsAnswer(std::string_view contentType, std::string_view head);

// Of a master playlist's variants (bit rates in bit/s, 0 when not given), the index of the
// highest that does not exceed `limit`; the lowest when all do; -1 for none.
int pickVariant(const std::vector<int64_t>& bitRates, int64_t limit);

class HlsReader {
public:
    // `abort` ends every wait inside FFmpeg at once.
    HlsReader(std::string url, NetSettings settings, const std::atomic<bool>& abort);
    ~HlsReader();
    HlsReader(const HlsReader&) = delete;
    HlsReader& operator=(const HlsReader&) = delete;

    // Reads the playlist and picks the audio stream (a master playlist's best variant up to
    // 320 kbit/s). 0, or the library's error code.
    int open();
    // The next audio frame as bytes. 1: a frame; 0: the playlist ended; -1: a failure.
    int next(std::vector<uint8_t>& frame);

    std::string contentType() const;  // "audio/aac" or "audio/mpeg"
    int64_t bitRate() const { return bitRate_; }
    // Why open failed, in the listener's words; empty when nothing more than its code is known.
    const std::string& failureText() const { return fetch_.lastFailure(); }

private:
    static int interrupted(void* self);
    int openError(int rc) const;
    bool adtsHeader(size_t payloadSize, uint8_t header[7]) const;

    const std::string url_;
    const NetSettings settings_;
    const std::atomic<bool>& abort_;
    HlsFetch fetch_;
    AVIOContext* playlist_ = nullptr;  // the first playlist's answer, opened by us
    AVFormatContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    int streamIndex_ = -1;
    bool aac_ = false;
    int64_t bitRate_ = 0;
};

}  // namespace sa
