// What a stream's bytes may make FFmpeg do. A station's data chooses the demuxer, and several of
// FFmpeg's demuxers (DASH, HLS, concat, image sequences, ...) fetch the addresses their input
// names themselves: outside the proxy, with FFmpeg's own user agent, to any host including the
// listener's network, and in calls no abort reaches. So only the demuxers of the formats the
// player plays are offered, and a context opens nothing beyond the bytes it is given.
#pragma once

struct AVFormatContext;
struct AVInputFormat;

namespace sa {

// MP3 (with MPEG layers 1 and 2), AAC in ADTS frames, Ogg and FLAC.
bool isAllowedDemuxer(const AVInputFormat* format);

// Every open the context's demuxer asks for is refused, and no protocol may be used. For the
// contexts that read a stream's bytes through our own AVIOContext; the HLS reader has its own.
void confineToOwnInput(AVFormatContext* context);

}  // namespace sa
