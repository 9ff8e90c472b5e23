// The SDL audio thread (or, for device 0, the clock thread started here) owns nothing: it copies
// from the playing channels' rings into the device buffer, never waits on the network and
// allocates nothing. The list of playing channels changes only under the device lock.
#define SDL_MAIN_HANDLED
#include "output.h"

#include "channel.h"
#include "config.h"
#include "errors.h"
#include "log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace sa {

namespace {

constexpr int kMaxPlaying = 64;
constexpr int kDeviceFrames = 2048;  // about 46 ms per SDL callback

struct Device {
    SDL_AudioDeviceID sdl = 0;  // 0: the clock-driven silent device
    bool running = false;
    Channel* playing[kMaxPlaying] = {};
    int count = 0;

    // Silent device
    std::mutex clockMutex;  // guards `playing` for the clock thread, like SDL's device lock
    std::condition_variable clockWake;
    bool clockStop = false;
    std::thread clock;
    float silentBuffer[kDeviceFrames * 2];
};

Device device;
std::mutex controlMutex;  // serialises start/stop/add/remove callers

void mix(float* out, int frames)
{
    memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    for (int i = 0; i < device.count; ++i)
        device.playing[i]->render(out, static_cast<size_t>(frames));
    for (int i = 0; i < frames * 2; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

void sdlCallback(void*, Uint8* stream, int bytes)
{
    mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float) * 2));
}

void clockThread()
{
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    const auto period = std::chrono::microseconds(1000000LL * kDeviceFrames / kRate);
    std::unique_lock<std::mutex> lock(device.clockMutex);
    while (!device.clockStop) {
        mix(device.silentBuffer, kDeviceFrames);
        next += period;
        device.clockWake.wait_until(lock, next, [] { return device.clockStop; });
    }
}

void lockDevice()
{
    if (device.sdl)
        SDL_LockAudioDevice(device.sdl);
    else
        device.clockMutex.lock();
}

void unlockDevice()
{
    if (device.sdl)
        SDL_UnlockAudioDevice(device.sdl);
    else
        device.clockMutex.unlock();
}

bool openSdl()
{
    SDL_SetMainReady();
    // Without this hint SDL installs its own SIGINT/SIGTERM handlers in the player.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        logLine("no audio driver: %s", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = kRate;
    want.format = AUDIO_F32SYS;
    want.channels = kChannels;
    want.samples = kDeviceFrames;
    want.callback = sdlCallback;
    // No allowed changes: SDL converts to whatever the device wants.
    device.sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device.sdl) {
        logLine("cannot open the default output device: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    logLine("output on %s, %d Hz, %d samples", SDL_GetCurrentAudioDriver(), have.freq, have.samples);
    SDL_PauseAudioDevice(device.sdl, 0);
    return true;
}

}  // namespace

bool outputStart(int index)
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (device.running)
        return fail(BASS_ERROR_ALREADY, false);
    device.count = 0;
    if (index == 0) {
        device.sdl = 0;
        device.clockStop = false;
        device.clock = std::thread(clockThread);
    } else if (!openSdl()) {
        return fail(BASS_ERROR_DRIVER, false);
    }
    device.running = true;
    return succeed(true);
}

void outputStop()
{
    std::lock_guard<std::mutex> control(controlMutex);
    if (!device.running)
        return;
    lockDevice();
    for (int i = 0; i < device.count; ++i)
        device.playing[i]->playing = false;
    device.count = 0;
    unlockDevice();
    if (device.sdl) {
        SDL_CloseAudioDevice(device.sdl);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device.sdl = 0;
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
}

}  // namespace sa
