/*
 * Keeps the library's settings in a few file-level variables and lets the exported BASS calls
 * change and read them. One mutex guards them all: setters clamp or validate a value before
 * storing it, and code inside the library gets copies through netSettings() and
 * playbackBufferMs(). A refused value leaves the earlier setting in place.
 */
#include "config.h"

#include "errors.h"
#include "log.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sa {

namespace {

std::mutex configMutex;
int bufferMs = 500;
int updatePeriodMs = 100;
int floatDsp = 0;
NetSettings net;

// The comparison is done on unsigned values, so a caller's -1 arrives as 0xFFFFFFFF and becomes
// the upper bound, not the lower. For the playback buffer, 20 gives 50 and 0xFFFFFFFF gives 5000.
// Both bounds must be non-negative.
int clampInt(DWORD value, int low, int high)
{
    return static_cast<int>(std::clamp<DWORD>(value, static_cast<DWORD>(low), static_cast<DWORD>(high)));
}

bool hasControlCharacters(const char* text)
{
    // Read as unsigned, since with a signed char the bytes of UTF-8 text would be negative and
    // count as below 0x20. The text must not be null.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

}  // namespace

NetSettings netSettings()
{
    // The copy is made while the lock is held, so its strings and numbers belong to one consistent
    // state.
    std::lock_guard<std::mutex> lock(configMutex);
    return net;
}

int playbackBufferMs()
{
    std::lock_guard<std::mutex> lock(configMutex);
    return bufferMs;
}

}  // namespace sa

using namespace sa;

extern "C" {

DWORD BASS_GetVersion(void)
{
    return succeed<DWORD>(0x02041000);
}

// Out-of-range numbers are clamped and still succeed; only an unknown option fails. A network
// time-out of 0, for example, is stored as 100 ms.
BOOL BASS_SetConfig(DWORD option, DWORD value)
{
    std::lock_guard<std::mutex> lock(configMutex);
    switch (option) {
    case BASS_CONFIG_BUFFER:
        bufferMs = clampInt(value, 50, 5000);
        break;
    case BASS_CONFIG_UPDATEPERIOD:
        updatePeriodMs = clampInt(value, 0, 100);
        break;
    case BASS_CONFIG_NET_TIMEOUT:
        net.timeoutMs = clampInt(value, 100, 600000);
        break;
    case BASS_CONFIG_NET_BUFFER:
        net.bufferMs = clampInt(value, 100, 60000);
        break;
    case BASS_CONFIG_NET_PREBUF:
        net.prebufPercent = clampInt(value, 0, 100);
        break;
    case BASS_CONFIG_NET_PLAYLIST:
        net.playlist = clampInt(value, 0, 2);
        break;
    case BASS_CONFIG_NET_PREBUF_WAIT:
        net.prebufWait = value != 0;
        break;
    case BASS_CONFIG_FLOATDSP:
        floatDsp = value ? 1 : 0;
        break;
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
    return succeed(TRUE);
}

DWORD BASS_GetConfig(DWORD option)
{
    std::lock_guard<std::mutex> lock(configMutex);
    switch (option) {
    case BASS_CONFIG_BUFFER:
        return succeed<DWORD>(bufferMs);
    case BASS_CONFIG_UPDATEPERIOD:
        return succeed<DWORD>(updatePeriodMs);
    case BASS_CONFIG_NET_TIMEOUT:
        return succeed<DWORD>(net.timeoutMs);
    case BASS_CONFIG_NET_BUFFER:
        return succeed<DWORD>(net.bufferMs);
    case BASS_CONFIG_NET_PREBUF:
        return succeed<DWORD>(net.prebufPercent);
    case BASS_CONFIG_NET_PLAYLIST:
        return succeed<DWORD>(net.playlist);
    case BASS_CONFIG_NET_PREBUF_WAIT:
        return succeed<DWORD>(net.prebufWait ? 1 : 0);
    case BASS_CONFIG_FLOATDSP:
        return succeed<DWORD>(floatDsp);
    default:
        // The failure value is 0xFFFFFFFF, which no stored setting can take.
        return fail(BASS_ERROR_ILLTYPE, static_cast<DWORD>(-1));
    }
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value)
{
    const char* text = static_cast<const char*>(value);
    switch (option) {
    case BASS_CONFIG_NET_AGENT: {
        // A CR or LF would let the text add request headers of its own.
        if (text && hasControlCharacters(text)) {
            logLine("refused a user agent with control characters");
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        }
        std::lock_guard<std::mutex> lock(configMutex);
        net.agent = text ? text : "";
        return succeed(TRUE);
    }
    case BASS_CONFIG_NET_PROXY: {
        // Parsed into a local before the lock is taken, so a malformed text changes nothing. Null
        // or empty text skips the parser, switches the proxy off and overwrites the old one with a
        // default ProxySpec.
        ProxySpec proxy;
        if (text && *text && !parseProxy(text, proxy)) {
            logLine("refused a malformed proxy setting");
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        }
        std::lock_guard<std::mutex> lock(configMutex);
        net.useProxy = text && *text;
        net.proxy = proxy;
        return succeed(TRUE);
    }
    case BASS_CONFIG_NET_CAFILE: {
        std::lock_guard<std::mutex> lock(configMutex);
        net.caFile = text ? text : "";
        return succeed(TRUE);
    }
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
}

}  // extern "C"
