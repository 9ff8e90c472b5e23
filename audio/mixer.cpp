/*
 * Sums decode-only streams into one buffer whenever the caller asks for sound, and offers level
 * and sample data of each source while it is mixed. The mixer holds its sources by shared pointer,
 * while a source points back with a plain pointer that also marks it as taken. Both sides of that
 * link change together under the membership lock, which pull() holds too while it walks the list.
 */
#include "mixer.h"

#include "errors.h"
#include "log.h"
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sa {

namespace {
// Mixer membership changes rarely; one lock for all mixers keeps the order of locking simple.
std::mutex membershipMutex;
}  // namespace

Mixer::Mixer(DWORD f) : Channel(Kind::Mixer, f, 1) {}

Mixer::~Mixer()
{
    // Has to happen here: once the base destructor runs, a virtual call no longer reaches
    // Mixer::stopThreads().
    shutdown();
}

bool Mixer::add(const std::shared_ptr<Channel>& source)
{
    // A null source fails the cast and is refused before decodeOnly() is called on it. Another
    // mixer fails it as well, so mixers cannot be nested.
    if (source.get() == this || !dynamic_cast<Stream*>(source.get()) || !source->decodeOnly())
        return fail(BASS_ERROR_DECODE, false);
    {
        std::lock_guard<std::mutex> lock(membershipMutex);
        // Test and assignment share one lock, so two mixers cannot both take the same source.
        if (source->mixer.load())
            return fail(BASS_ERROR_ALREADY, false);
        source->mixer = this;
        sources_.push_back(source);
    }
    // Outside the lock, so that a pull() of any mixer need not wait for it.
    source->startProducing();
    return succeed(true);
}

void Mixer::pull(float* out, size_t frames)
{
    std::fill(out, out + frames * kChannels, 0.0f);
    {
        std::lock_guard<std::mutex> lock(membershipMutex);
        for (const auto& source : sources_)
            source->render(out, frames);
    }
    // Clamped only after the whole sum: 0.8 + 0.7 - 0.6 gives 0.9, whereas clamping after each
    // source would give 0.4. The history gets the clamped mix.
    for (size_t i = 0; i < frames * kChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    history.append(out, frames);
}

void Mixer::stopThreads()
{
    std::lock_guard<std::mutex> lock(membershipMutex);
    // Without this the sources would keep a pointer to a dead mixer, and add() would go on
    // refusing them as already taken.
    for (const auto& source : sources_)
        source->mixer = nullptr;
    sources_.clear();
}

void detachFromMixer(Channel* channel)
{
    std::lock_guard<std::mutex> lock(membershipMutex);
    // The exchange makes a second call, or one for a channel in no mixer, end at the null test.
    Mixer* mixer = channel->mixer.exchange(nullptr);
    if (!mixer)
        return;
    // Called from the source's own shutdown; the mixer outlives this because it still holds
    // the source, so its list can be edited here.
    auto& list = mixer->sourcesForDetach();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == channel; }), list.end());
}

}  // namespace sa

using namespace sa;

extern "C" {

HSTREAM BASS_Mixer_StreamCreate(DWORD freq, DWORD chans, DWORD flags)
{
    if (freq != static_cast<DWORD>(kRate) || chans != static_cast<DWORD>(kChannels))
        return fail<HSTREAM>(BASS_ERROR_FORMAT, 0);
    if (!(flags & BASS_STREAM_DECODE)) {
        logLine("only decoding mixers are available");
        return fail<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
    }
    auto mixer = std::make_shared<Mixer>(flags);
    HSTREAM handle = registerChannel(mixer);
    return handle ? succeed(handle) : 0;
}

BOOL BASS_Mixer_StreamAddChannel(HSTREAM handle, DWORD channel, DWORD flags)
{
    (void)flags;  // BASS_MIXER_BUFFER: every source keeps the history that level and data read
    std::shared_ptr<Channel> target = findChannel(handle);
    if (!target)
        return FALSE;
    auto* mixer = dynamic_cast<Mixer*>(target.get());
    if (!mixer)
        return fail(BASS_ERROR_HANDLE, FALSE);
    std::shared_ptr<Channel> source = findChannel(channel);
    if (!source)
        return FALSE;
    return mixer->add(source) ? TRUE : FALSE;
}

DWORD BASS_Mixer_ChannelGetLevel(DWORD handle)
{
    std::shared_ptr<Channel> source = findChannel(handle);
    if (!source)
        return static_cast<DWORD>(-1);
    if (!source->mixer.load())
        return fail(BASS_ERROR_HANDLE, static_cast<DWORD>(-1));
    return succeed(levelOf(source->history));
}

DWORD BASS_Mixer_ChannelGetData(DWORD handle, void* buffer, DWORD length)
{
    const DWORD failed = static_cast<DWORD>(-1);
    std::shared_ptr<Channel> source = findChannel(handle);
    if (!source)
        return failed;
    if (!source->mixer.load())
        return fail(BASS_ERROR_HANDLE, failed);
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, failed);
    if (length & BASS_DATA_FFT256) {
        DWORD bytes = fftOf(source->history, length, static_cast<float*>(buffer));
        return bytes ? succeed(bytes) : fail(BASS_ERROR_ILLPARAM, failed);
    }
    // The top four bits of the length carry flags, not size. The rest is rounded down to whole
    // frames: with 8 bytes per stereo float frame, 1003 bytes give 125 frames and a return value
    // of 1000. Requests beyond the history are cut to its size.
    size_t frames = std::min<size_t>((length & 0x0FFFFFFF) / (sizeof(float) * kChannels), History::kFrames);
    source->history.latest(static_cast<float*>(buffer), frames);
    return succeed(static_cast<DWORD>(frames * sizeof(float) * kChannels));
}

}  // extern "C"
