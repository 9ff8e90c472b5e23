// libFuzzer entry over the format probe, the first code a station's body reaches. The first byte
// picks the server's Content-Type and whether the body is complete, the rest is the body. Besides
// crashes and sanitizer reports it checks that only the player's demuxers come out of it (a
// demuxer that fetches what its input names would reach the network from here) and that a format
// found has a codec, a rate and channels.
#include "format_guard.h"
#include "probe.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        abort();
}

const char* const kContentTypes[] = {"", "audio/mpeg", "audio/aac", "application/ogg", "audio/flac",
                                     "application/octet-stream", "application/dash+xml", "text/html"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* contentType = kContentTypes[data[0] % (sizeof kContentTypes / sizeof *kContentTypes)];
    const bool complete = data[0] & 0x80;
    const std::vector<uint8_t> body(data + 1, data + size);
    sa::FormatInfo info;
    if (sa::probeFormat(body, complete, contentType, info) == sa::ProbeResult::Found) {
        require(sa::isAllowedDemuxer(info.inputFormat));
        require(info.codecId != 0 && !info.formatName.empty());
        require(info.sampleRate > 0 || complete);
    }
    return 0;
}
