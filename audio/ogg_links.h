// Finds the comments of each new link of a chained Ogg stream in the raw bytes, for the codecs
// whose chains FFmpeg's Ogg demuxer (5.1) does not report: Opus ("OpusTags") and FLAC (its
// VORBIS_COMMENT block). Fed on the network thread with the audio bytes as they arrive; the
// stream applies what it finds when the decoder reaches the link. Pure: no I/O, no threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sa {

struct OggLinkComments {
    uint64_t position;  // byte offset of the link's first page in the stream
    std::vector<std::string> comments;  // "KEY=value", keys in upper case as FFmpeg gives them
};

// "KEY=value" texts of a Vorbis comment block (vendor, count, entries; little-endian lengths);
// empty for a malformed block.
std::vector<std::string> parseVorbisCommentBlock(const uint8_t* data, size_t size);

class OggLinkScanner {
public:
    // Scans the next bytes of the stream; appends the comments of every link that starts after
    // the first one. A stream that does not start with an Ogg page is left alone for good.
    void feed(const uint8_t* data, size_t size, std::vector<OggLinkComments>& found);

private:
    void page(const uint8_t* page, size_t headerSize, size_t bodySize, uint64_t position,
              std::vector<OggLinkComments>& found);

    static constexpr size_t kMaxPacket = 64 * 1024;  // enough for titles; cover art is cut

    bool decided_ = false;
    bool ogg_ = false;
    std::vector<uint8_t> pending_;
    uint64_t pendingStart_ = 0;  // stream offset of pending_[0]
    int links_ = 0;
    bool collecting_ = false;
    uint32_t serial_ = 0;
    uint64_t linkPosition_ = 0;
    int packetIndex_ = 0;
    std::vector<uint8_t> packet_;
};

}  // namespace sa
