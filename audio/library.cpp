// BASS_Init and BASS_Free: the output device, the sync thread and the lifetime of all channels.
#include "library.h"

#include "channel.h"
#include "encoder.h"
#include "errors.h"
#include "log.h"
#include "output.h"
#include "probe.h"
#include "sync.h"

#include <atomic>
#include <mutex>

namespace sa {

namespace {
std::mutex lifeMutex;
std::atomic<bool> initialized{false};
}  // namespace

bool libraryInitialized()
{
    return initialized;
}

}  // namespace sa

using namespace sa;

extern "C" {

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* dsguid)
{
    (void)freq;  // everything is mixed at 44100 Hz; SDL converts for the device
    (void)flags;
    (void)win;
    (void)dsguid;
    std::lock_guard<std::mutex> lock(lifeMutex);
    if (initialized)
        return fail(BASS_ERROR_ALREADY, FALSE);
    if (device < -1 || device > 1)
        return fail(BASS_ERROR_DEVICE, FALSE);
    quietFfmpeg();
    if (!outputStart(device))
        return FALSE;  // error set by outputStart
    syncThreadStart();
    allowRegistrations(true);
    initialized = true;
    return succeed(TRUE);
}

BOOL BASS_Free(void)
{
    if (onLibraryThread()) {
        logLine("BASS_Free called from a stream callback; refused");
        return fail(BASS_ERROR_BUSY, FALSE);
    }
    std::lock_guard<std::mutex> lock(lifeMutex);
    if (!initialized)
        return fail(BASS_ERROR_INIT, FALSE);
    initialized = false;
    for (const auto& channel : takeAllChannels())
        channel->shutdown();
    stopAllEncoders();
    outputStop();
    syncThreadStop();
    return succeed(TRUE);
}

}  // extern "C"
