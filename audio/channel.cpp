/*
 * Moves sound from a channel's ring to its consumer and keeps the table that maps handles to live
 * channels. Each render pass reads the ring, records the frames in the history, levels them and
 * mixes them into the caller's buffer; the output's variant also tracks stalls and posts their
 * syncs. Lookups hand out shared ownership, so a call in progress keeps its channel alive while
 * another thread frees it. Shutdown detaches the consumers before it stops the producer's threads.
 */
#include "channel.h"

#include "encoder.h"
#include "errors.h"
#include "mixer.h"
#include "output.h"
#include "sync.h"

#include <algorithm>
#include <unordered_map>

namespace sa {

namespace {

constexpr size_t kScratchFrames = 4096;

std::mutex registryMutex;
std::unordered_map<DWORD, std::shared_ptr<Channel>> registry;
// False at start, so registering fails until allowRegistrations(true) has run.
bool registrationsAllowed = false;
std::atomic<DWORD> lastHandle{0x10000};
thread_local bool libraryThread = false;

}  // namespace

Channel::Channel(Kind k, DWORD f, size_t ringFrames)
    : kind(k), flags(f), ring(ringFrames), scratch_(new float[kScratchFrames * 2])
{
}

Channel::~Channel() = default;

// Mixes into `out` with +=, so the caller must have filled it with silence or other channels'
// sound. Volume is read once, so a change takes effect at the next call.
size_t Channel::render(float* out, size_t frames)
{
    float* scratch = scratch_.get();
    const float gain = volume.load(std::memory_order_relaxed);
    size_t delivered = 0;
    while (frames > 0) {
        size_t n = std::min(frames, kScratchFrames);
        size_t got = ring.read(scratch, n);
        delivered += got;
        std::fill(scratch + got * 2, scratch + n * 2, 0.0f);
        // The history gets the padded chunk, silence included, so the meters keep moving in real
        // time through a gap.
        history.append(scratch, n);
        levelling.apply(scratch, n);
        for (size_t i = 0; i < n * 2; ++i)
            out[i] += scratch[i] * gain;
        out += n * 2;
        frames -= n;
    }
    return delivered;
}

void Channel::renderPlaying(float* out, size_t frames)
{
    if (stalled.load(std::memory_order_acquire)) {
        // A held channel keeps still so that its buffers fill; one whose producer finished
        // plays out what is left and ends.
        if (holdsOnUnderrun() && !producerFinished()) {
            recordSilence(frames);
            return;
        }
        if (producerFinished() || ring.available() > 0)
            resume();
    }
    const size_t got = render(out, frames);
    if (got > 0)
        soundCame_ = true;
    // With 1024 frames asked and 300 in the ring, 300 play, 724 are silence and the stall begins.
    // The exchange lets only the call that turns the flag on post the sync.
    if (got < frames && soundCame_ && !producerFinished() && !stalled.exchange(true)) {
        // Rare (once per underrun), so the post's small allocation is acceptable here.
        postSync(handle, BASS_SYNC_STALL, 0);
    }
}

void Channel::recordSilence(size_t frames)
{
    float* scratch = scratch_.get();
    std::fill(scratch, scratch + kScratchFrames * 2, 0.0f);
    for (size_t n; frames > 0; frames -= n) {
        n = std::min(frames, kScratchFrames);
        history.append(scratch, n);
    }
}

void Channel::resume()
{
    if (stalled.exchange(false))
        postSync(handle, BASS_SYNC_STALL, 1);
}

void Channel::feedEncoders(const float* frames, size_t count)
{
    std::lock_guard<std::mutex> lock(encoderMutex);
    for (const auto& encoder : encoders)
        encoder->feed(frames, count);
}

// Sound is produced and awaited before the output gets the channel; resume() comes last and does
// nothing unless a stall was pending.
bool Channel::play()
{
    // The shutdown lock orders this against shutdown(): either the channel is added before the
    // shutdown removes it, or the shutdown came first and it is never added.
    std::lock_guard<std::mutex> lock(shutdownMutex_);
    if (shutDown_)
        return fail(BASS_ERROR_HANDLE, false);
    if (!startProducing())
        return false;
    awaitSound();
    if (!outputAdd(this))
        return false;
    resume();
    return true;
}

void Channel::shutdown()
{
    std::lock_guard<std::mutex> lock(shutdownMutex_);
    if (shutDown_)
        return;
    shutDown_ = true;
    // The consumers go first, so that neither the output nor a mixer is still attached when the
    // threads stop.
    outputRemove(this);
    detachFromMixer(this);
    std::vector<std::shared_ptr<Encoder>> gone;
    {
        // The list is swapped out under the lock and closed after it is released, so
        // feedEncoders() is not blocked by the closing.
        std::lock_guard<std::mutex> encLock(encoderMutex);
        gone.swap(encoders);
    }
    for (const auto& encoder : gone)
        encoder->sourceFreed();
    stopThreads();
}

DWORD newHandle()
{
    // Atomic, so callers need no lock; the first handle is 0x10001.
    return ++lastHandle;
}

DWORD registerChannel(const std::shared_ptr<Channel>& channel)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!registrationsAllowed)
        return fail<DWORD>(BASS_ERROR_INIT, 0);
    DWORD handle = newHandle();
    channel->handle = handle;
    registry.emplace(handle, channel);
    return handle;
}

std::shared_ptr<Channel> findChannel(DWORD handle)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = registry.find(handle);
    if (it == registry.end()) {
        setError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

// The table's lock is released before shutdown(), which may wait for threads that need the table
// themselves. On a library thread the entry stays registered until the posted free is handled.
bool freeChannel(DWORD handle)
{
    std::shared_ptr<Channel> channel;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        auto it = registry.find(handle);
        if (it == registry.end())
            return fail(BASS_ERROR_HANDLE, false);
        if (libraryThread) {
            // A stream thread cannot join itself: the sync thread frees the channel instead.
            channel = it->second;
        } else {
            channel = std::move(it->second);
            registry.erase(it);
        }
    }
    if (libraryThread) {
        postFree(handle);
        return succeed(true);
    }
    channel->shutdown();
    return succeed(true);
}

std::vector<std::shared_ptr<Channel>> takeAllChannels()
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Cleared under the same lock as the sweep, so no channel can register after it. The caller
    // must shut the returned channels down.
    registrationsAllowed = false;
    std::vector<std::shared_ptr<Channel>> all;
    all.reserve(registry.size());
    for (auto& entry : registry)
        all.push_back(std::move(entry.second));
    registry.clear();
    return all;
}

void allowRegistrations(bool allowed)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    registrationsAllowed = allowed;
}

void markLibraryThread()
{
    libraryThread = true;
}

bool onLibraryThread()
{
    return libraryThread;
}

}  // namespace sa
