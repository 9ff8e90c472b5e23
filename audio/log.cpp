#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace sa {

void logLine(const char* fmt, ...)
{
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // One fprintf per line so that lines of different threads do not interleave.
    fprintf(stderr, "sonetra-audio: %s\n", text);
}

}  // namespace sa
