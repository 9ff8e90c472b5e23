/*
 * Limits FFmpeg in two separate ways: a check of the demuxer's name, and a callback that fails the
 * opens a context requests.
 */
#include "format_guard.h"

#include "log.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace sa {

namespace {

const char* const kAllowedDemuxers[] = {"mp3", "aac", "ogg", "flac"};

int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    logLine("the stream's data asked for another address to be opened; refused");
    return AVERROR(EPERM);
}

}  // namespace

bool isAllowedDemuxer(const AVInputFormat* format)
{
    if (!format || !format->name)
        return false;
    for (const char* name : kAllowedDemuxers)
        if (strcmp(format->name, name) == 0)
            return true;
    return false;
}

void confineToOwnInput(AVFormatContext* context)
{
    // Must be set before avformat_open_input, because demuxers can already request opens while
    // reading the header.
    context->io_open = &refuseNestedOpen;
    av_opt_set(context, "protocol_whitelist", "", 0);
}

}  // namespace sa
