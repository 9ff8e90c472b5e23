// The SDL audio thread (or, for device 0, the clock thread started here) owns nothing: it copies
// from the playing channels' rings into the device buffer, never waits on the network and
// allocates nothing. The list of playing channels changes only under the device lock.
// The SDL device is open only while a channel plays, so that the sound card can suspend while
// the player idles. A watch thread notices a sound server that went away (the device stopped, or
// its callback no longer runs), ends the playing channels once (their END sync) and reopens the
// device when the server is back.
#define SDL_MAIN_HANDLED
#include "output.h"

#include "channel.h"
#include "config.h"
#include "errors.h"
#include "log.h"
#include "sync.h"
#include "threadname.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace sa {

namespace {

constexpr int kMaxPlaying = 64;
// About 93 ms per SDL callback. SDL asks PulseAudio for a latency of one such buffer, so this is
// all the sound queued ahead: at 2048 frames (46 ms) a short stall of the machine was heard as a
// gap (seen on a 2-core machine under load and in the sanitizer builds), where other players
// queue a few hundred milliseconds.
constexpr int kDeviceFrames = kOutputBufferFrames;
// An open device whose callback has not run for this long has lost its sound server.
constexpr auto kNoProgress = std::chrono::seconds(4);
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);
constexpr auto kRetryPeriod = std::chrono::seconds(1);

using Clock = std::chrono::steady_clock;

struct Device {
    int index = 0;              // 0: the clock-driven silent device; else the default SDL device
    SDL_AudioDeviceID sdl = 0;  // open only while something plays
    std::string driver;         // the SDL driver that worked at start, for reopening
    bool running = false;
    Channel* playing[kMaxPlaying] = {};
    int count = 0;

    // Sound server watch (SDL only)
    std::atomic<uint64_t> callbacks{0};
    uint64_t seenCallbacks = 0;
    Clock::time_point lastProgress;
    bool lost = false;  // the server went away; reopened by the watch when it is back
    Clock::time_point nextRetry;
    std::condition_variable watchWake;
    bool watchStop = false;
    std::thread watch;

    // Silent device
    std::mutex clockMutex;  // guards `playing` for the clock thread, like SDL's device lock
    std::condition_variable clockWake;
    bool clockStop = false;
    std::thread clock;
    float silentBuffer[kDeviceFrames * 2];
};

Device device;
std::mutex controlMutex;  // serialises start/stop/add/remove callers and the watch

void mix(float* out, int frames)
{
    memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    for (int i = 0; i < device.count; ++i)
        device.playing[i]->renderPlaying(out, static_cast<size_t>(frames));
    for (int i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void sdlCallback(void*, Uint8* stream, int bytes)
{
    device.callbacks.fetch_add(1, std::memory_order_relaxed);
    mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * 2));
}

void clockThread()
{
    nameThisThread("sa-silent-out");
    auto next = Clock::now();
    const auto period = std::chrono::microseconds(1000000LL * kDeviceFrames / kRate);
    std::unique_lock<std::mutex> lock(device.clockMutex);
    while (!device.clockStop) {
        mix(device.silentBuffer, kDeviceFrames);
        next += period;
        device.clockWake.wait_until(lock, next, [] { return device.clockStop; });
    }
}

// The list of playing channels is read by the SDL callback (under SDL's device lock) or the clock
// thread (under its mutex); with the SDL device closed nothing else reads it.
void lockDevice()
{
    if (device.sdl)
        SDL_LockAudioDevice(device.sdl);
    else if (device.index == 0)
        device.clockMutex.lock();
}

void unlockDevice()
{
    if (device.sdl)
        SDL_UnlockAudioDevice(device.sdl);
    else if (device.index == 0)
        device.clockMutex.unlock();
}

// Opens and starts the default SDL device; false (logged) when there is none now.
bool openSdlDevice()
{
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kDeviceFrames;
    want.callback = sdlCallback;
    // No allowed changes: SDL converts to whatever the device wants.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!id) {
        logLine("cannot open the default output device: %s", SDL_GetError());
        return false;
    }
    device.sdl = id;
    device.seenCallbacks = device.callbacks.load();
    device.lastProgress = Clock::now();
    SDL_PauseAudioDevice(device.sdl, 0);
    return true;
}

// Closes the SDL device, so that the sound server has no stream of ours while nothing plays.
void closeSdlDevice()
{
    if (!device.sdl)
        return;
    SDL_CloseAudioDevice(device.sdl);
    device.sdl = 0;
}

bool startSdl()
{
    SDL_SetMainReady();
    // Without this hint SDL installs its own SIGINT/SIGTERM handlers in the player.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logLine("no audio driver: %s", SDL_GetError());
        return false;
    }
    // Opened once to prove that there is a device, then closed until a channel plays.
    if (!openSdlDevice()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    device.driver = driver ? driver : "";
    logLine("output through %s", device.driver.c_str());
    closeSdlDevice();
    return true;
}

// The channels that play while the server is away end, once each: the player then goes its
// reconnect way instead of showing a silent "playing" for ever.
void reportLoss()
{
    for (int i = 0; i < device.count; ++i)
        if (!device.playing[i]->outputLostReported.exchange(true))
            postSync(device.playing[i]->handle, BASS_SYNC_END);
}

// A server that went away leaves SDL's driver connected to nothing: the driver is started anew
// before each attempt to open the device again.
bool reopenAfterLoss()
{
    SDL_AudioQuit();
    if (SDL_AudioInit(device.driver.empty() ? nullptr : device.driver.c_str()) != 0)
        return false;
    return openSdlDevice();
}

void watchOnce()
{
    const auto now = Clock::now();
    if (device.sdl) {
        const uint64_t callbacks = device.callbacks.load(std::memory_order_relaxed);
        if (callbacks != device.seenCallbacks) {
            device.seenCallbacks = callbacks;
            device.lastProgress = now;
        }
        if (SDL_GetAudioDeviceStatus(device.sdl) == SDL_AUDIO_STOPPED || now - device.lastProgress > kNoProgress) {
            logLine("the sound server went away; the output is reopened when it is back");
            closeSdlDevice();
            device.lost = true;
            device.nextRetry = now + kRetryPeriod;
        }
    }
    if (!device.lost || device.count == 0)
        return;
    reportLoss();
    if (now < device.nextRetry)
        return;
    device.nextRetry = now + kRetryPeriod;
    if (reopenAfterLoss()) {
        device.lost = false;
        logLine("the sound server is back; output reopened");
    }
}

void watchThread()
{
    nameThisThread("sa-output-watch");
    std::unique_lock<std::mutex> control(controlMutex);
    // With the device closed and nothing waiting for the server to come back there is nothing to
    // watch: the thread sleeps until a channel plays, so that an idle player does not wake.
    const auto somethingToWatch = [] { return device.sdl || (device.lost && device.count > 0); };
    while (!device.watchStop) {
        if (somethingToWatch())
            device.watchWake.wait_for(control, kWatchPeriod, [] { return device.watchStop; });
        else
            device.watchWake.wait(control, [&] { return device.watchStop || somethingToWatch(); });
        if (!device.watchStop)
            watchOnce();
    }
}

}  // namespace

bool outputStart(int index)
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (device.running)
        return fail(BASS_ERROR_ALREADY, false);
    device.count = 0;
    device.index = index;
    device.lost = false;
    if (index == 0) {
        device.sdl = 0;
        device.clockStop = false;
        device.clock = std::thread(clockThread);
    } else {
        if (!startSdl())
            return fail(BASS_ERROR_DRIVER, false);
        device.watchStop = false;
        device.watch = std::thread(watchThread);
    }
    device.running = true;
    return succeed(true);
}

void outputStop()
{
    std::unique_lock<std::mutex> control(controlMutex);
    if (!device.running)
        return;
    lockDevice();
    for (int i = 0; i < device.count; ++i)
        device.playing[i]->playing = false;
    device.count = 0;
    unlockDevice();
    if (device.index != 0) {
        device.watchStop = true;
        device.watchWake.notify_all();
        control.unlock();  // the watch takes the control lock
        device.watch.join();
        control.lock();
        closeSdlDevice();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        {
            std::lock_guard<std::mutex> lock(device.clockMutex);
            device.clockStop = true;
        }
        device.clockWake.notify_all();
        device.clock.join();
    }
    device.running = false;
}

bool outputAdd(Channel* channel)
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (!device.running)
        return fail(BASS_ERROR_INIT, false);
    bool ok = true;
    lockDevice();
    if (std::find(device.playing, device.playing + device.count, channel) == device.playing + device.count) {
        if (device.count < kMaxPlaying)
            device.playing[device.count++] = channel;
        else
            ok = false;
    }
    if (ok)
        channel->playing = true;
    unlockDevice();
    if (ok && device.index != 0 && !device.sdl && !device.lost && !openSdlDevice()) {
        // The server is away: the watch keeps trying, and the channel takes the reconnect way.
        device.lost = true;
        device.nextRetry = Clock::now() + kRetryPeriod;
    }
    device.watchWake.notify_all();
    return ok ? succeed(true) : fail(BASS_ERROR_NOCHAN, false);
}

void outputRemove(Channel* channel)
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (!device.running)
        return;
    lockDevice();
    auto end = device.playing + device.count;
    auto it = std::find(device.playing, end, channel);
    if (it != end) {
        std::move(it + 1, end, it);
        --device.count;
    }
    channel->playing = false;
    unlockDevice();
    if (device.count == 0) {
        closeSdlDevice();
        device.lost = false;
    }
}

int outputPlayingCount()
{
    std::lock_guard<std::mutex> control(controlMutex);
    return device.count;
}

bool outputDeviceOpen()
{
    std::lock_guard<std::mutex> control(controlMutex);
    return device.sdl != 0;
}

}  // namespace sa
