// Diagnostics of the audio library: one line per event on stderr, prefixed "sonetra-audio:".
// The library has no Qt; the player's own log shows these lines next to its qDebug() output.
#pragma once

namespace sa {

void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sa
