/*
 * Collects raw stream bytes until whole Ogg pages are present, then follows the packets of each
 * link up to the second one, which carries the comments. feed() finds the page limits, page()
 * rebuilds the packet from its segments, and commentBlock() and parseVorbisCommentBlock() turn it
 * into texts. The state lives across calls, so pages and packets may be split anywhere. The bytes
 * must come in stream order without gaps, as link positions are counted from them.
 */
#include "ogg_links.h"

#include "parsers.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sa {

namespace {

constexpr size_t kPageHeader = 27;
constexpr uint32_t kMaxComments = 1000;

uint32_t le32(const uint8_t* p)
{
    // Widened before shifting: a top byte of 0x80 or more would otherwise be shifted into the sign
    // bit of an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The Vorbis comment block inside a link's second header packet, or null.
const uint8_t* commentBlock(const std::vector<uint8_t>& packet, size_t& size)
{
    if (packet.size() >= 8 && memcmp(packet.data(), "OpusTags", 8) == 0) {
        size = packet.size() - 8;
        return packet.data() + 8;
    }
    // FLAC: a metadata block header (type 4 is VORBIS_COMMENT, then a 24-bit big-endian length).
    if (packet.size() >= 4 && (packet[0] & 0x7F) == 4) {
        const size_t length = size_t(packet[1]) << 16 | size_t(packet[2]) << 8 | packet[3];
        // The packet may have been cut at kMaxPacket while its header still states the full
        // length: a stated 200000 in a packet of 65536 bytes becomes 65532.
        size = std::min(length, packet.size() - 4);
        return packet.data() + 4;
    }
    // A Vorbis link ends here, since its comment packet begins with byte 3.
    return nullptr;
}

}  // namespace

std::vector<std::string> parseVorbisCommentBlock(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    size_t at = 0;
    auto take32 = [&](uint32_t& value) {
        // Here and below, `at` never exceeds `size`, so the subtraction cannot wrap. Lengths are
        // compared with what is left rather than added to `at`, which could overflow.
        if (size - at < 4)
            return false;
        value = le32(data + at);
        at += 4;
        return true;
    };
    uint32_t vendor = 0, count = 0;
    if (!take32(vendor) || vendor > size - at)
        return {};
    at += vendor;
    if (!take32(count))
        return {};
    for (uint32_t i = 0; i < count && i < kMaxComments; ++i) {
        uint32_t length = 0;
        if (!take32(length) || length > size - at)
            break;  // a block cut short (cover art beyond the cap) keeps what came before
        std::string entry = toUtf8(std::string_view(reinterpret_cast<const char*>(data + at), length));
        at += length;
        // Entries without a key, such as "abc" or "=abc", are dropped. Only the key changes case:
        // "title=Abc" becomes "TITLE=Abc".
        const size_t equals = entry.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        for (size_t k = 0; k < equals; ++k)
            entry[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[k])));
        out.push_back(std::move(entry));
    }
    return out;
}

void OggLinkScanner::feed(const uint8_t* data, size_t size, std::vector<OggLinkComments>& found)
{
    if (decided_ && !ogg_)
        return;
    pending_.insert(pending_.end(), data, data + size);
    if (!decided_) {
        // Too short to decide yet; the bytes wait in pending_ for the next call.
        if (pending_.size() < 4)
            return;
        decided_ = true;
        ogg_ = memcmp(pending_.data(), "OggS", 4) == 0;
        if (!ogg_) {
            pending_ = {};
            return;
        }
    }
    size_t at = 0;
    for (;;) {
        // Resynchronise on the capture pattern (a damaged page is skipped).
        const uint8_t* start = pending_.data() + at;
        const uint8_t* end = pending_.data() + pending_.size();
        const uint8_t* sync = std::search(start, end, "OggS", "OggS" + 4);
        if (sync == end) {
            // The pattern may be cut by the end of these bytes: its first three stay.
            at = std::max(at, pending_.size() >= 3 ? pending_.size() - 3 : size_t(0));
            break;
        }
        // From here on, each break leaves `at` on the page start, so an incomplete page stays at
        // the front of pending_ and is examined again with more bytes.
        at = size_t(sync - pending_.data());
        if (pending_.size() - at < kPageHeader)
            break;
        const uint8_t* header = pending_.data() + at;
        const size_t segments = header[26];
        if (pending_.size() - at < kPageHeader + segments)
            break;
        // The segment table holds one length byte per segment, so a body has at most 255 * 255 =
        // 65025 bytes and the wait for a full page is bounded.
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += header[kPageHeader + i];
        if (pending_.size() - at < kPageHeader + segments + body)
            break;
        page(header, kPageHeader + segments, body, pendingStart_ + at, found);
        at += kPageHeader + segments + body;
    }
    // Erased once per call rather than per page, to move the remaining bytes only once.
    // pendingStart_ advances by the same amount, which keeps it the stream offset of pending_[0].
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    pendingStart_ += at;
}

void OggLinkScanner::page(const uint8_t* page, size_t headerSize, size_t bodySize, uint64_t position,
                          std::vector<OggLinkComments>& found)
{
    const bool bos = (page[5] & 0x02) != 0;
    const uint32_t serial = le32(page + 14);
    if (bos) {
        ++links_;
        collecting_ = true;
        serial_ = serial;
        linkPosition_ = position;
        packetIndex_ = 0;
        packet_.clear();
    }
    // Skips pages of other logical streams, and everything after the comment packet until the next
    // link begins.
    if (!collecting_ || serial != serial_)
        return;
    (void)bodySize;
    const uint8_t* body = page + headerSize;
    const size_t segments = page[26];
    size_t offset = 0;
    for (size_t i = 0; i < segments && collecting_; ++i) {
        const size_t lace = page[kPageHeader + i];
        // Only the second packet is stored. Past the cap its bytes are dropped, but the segments
        // are still counted so that its end is found.
        if (packetIndex_ == 1 && packet_.size() < kMaxPacket)
            packet_.insert(packet_.end(), body + offset, body + offset + std::min(lace, kMaxPacket - packet_.size()));
        offset += lace;
        // A segment of 255 bytes means the packet goes on, possibly in the next page; a shorter
        // one ends it. 600 bytes are laced as 255, 255, 90, and 510 bytes as 255, 255, 0.
        if (lace == 255)
            continue;
        // A packet ended; the second one of a link holds its comments.
        if (packetIndex_ == 1) {
            // Also ends the loop, so later packets in this page are not read.
            collecting_ = false;
            size_t size = 0;
            const uint8_t* block = commentBlock(packet_, size);
            if (block && links_ > 1)
                found.push_back({linkPosition_, parseVorbisCommentBlock(block, size)});
        }
        ++packetIndex_;
    }
}

}  // namespace sa
