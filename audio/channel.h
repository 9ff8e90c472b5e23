// A channel is anything with a handle that produces sound: a URL stream or a mixer. It owns the
// playback ring that its producer fills, the history of what was played, its volume, its syncs
// and the encoders fed from it. The registry maps handles to channels; a handle is never reused.
#pragma once

#include "bass.h"
#include "frame_ring.h"
#include "history.h"
#include "levelling.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace sa {

class Encoder;
class Mixer;

struct SyncEntry {
    HSYNC handle;
    DWORD type;      // BASS_SYNC_xxx without the flag bits
    bool oneTime;
    SYNCPROC* proc;
    void* user;
};

class Channel {
public:
    enum class Kind { Stream, Mixer };

    Channel(Kind kind, DWORD flags, size_t ringFrames);
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const Kind kind;
    const DWORD flags;
    std::atomic<DWORD> handle{0};

    bool decodeOnly() const { return (flags & BASS_STREAM_DECODE) != 0; }

    // ---- sound
    FrameRing ring;
    History history;
    std::atomic<float> volume{1.0f};
    std::atomic<bool> playing{false};     // in the output's list
    std::atomic<bool> outputLostReported{false};  // its END sync for a lost sound server was posted
    std::atomic<Mixer*> mixer{nullptr};   // set while the channel is a source of a mixer
    Levelling levelling;                  // measured by the producer, applied in render()

    // Adds up to `frames` frames of this channel, levelled and times its volume, to `out`, and
    // records them in the history (before levelling). Frames the producer has not delivered count as silence. Called by one
    // consumer at a time (the output callback or the mixer); allocates nothing. Returns the
    // frames that came from the producer.
    size_t render(float* out, size_t frames);
    // render() for the output, which also notices underruns: sound that ran out while the
    // producer goes on. Each one is counted and reported (BASS_SYNC_STALL); a channel that holds
    // on underruns then plays nothing (and consumes nothing) until resume().
    void renderPlaying(float* out, size_t frames);
    // Ends a stall (BASS_ChannelPlay on a stalled channel; renderPlaying once a channel that
    // does not hold has sound again).
    void resume();
    std::atomic<bool> stalled{false};

    // Starts the producer (the decode thread) if it is not running yet.
    virtual bool startProducing() { return true; }
    // Waits a little for the producer's first sound, so that the output does not start with
    // silence in front of it.
    virtual void awaitSound() {}
    // True once the producer has delivered its last frame.
    virtual bool producerFinished() const { return false; }
    // An underrun holds the channel until resume() (else it plays on as sound comes).
    virtual bool holdsOnUnderrun() const { return false; }

    // ---- syncs
    std::mutex syncMutex;
    std::vector<SyncEntry> syncs;

    // ---- encoders fed with what the producer delivers
    std::mutex encoderMutex;
    std::vector<std::shared_ptr<Encoder>> encoders;
    void feedEncoders(const float* frames, size_t count);

    // BASS_ChannelPlay: starts the producer and adds the channel to the output, unless the channel
    // is being freed (BASS_ERROR_HANDLE): a free racing a play must not leave it in the output.
    bool play();

    // Detaches the channel from the output, its mixer and its encoders and stops its threads.
    // Safe to call from several threads; the first call does the work, the others wait for it.
    void shutdown();

protected:
    virtual void stopThreads() {}

private:
    void recordSilence(size_t frames);  // the history of a held channel goes quiet

    std::unique_ptr<float[]> scratch_;
    bool soundCame_ = false;  // the consumer's: an empty ring before the first sound is no underrun
    std::mutex shutdownMutex_;
    bool shutDown_ = false;
};

DWORD newHandle();

// Registers the channel and gives it its handle; 0 (error BASS_ERROR_INIT) once the library was
// freed.
DWORD registerChannel(const std::shared_ptr<Channel>& channel);
// The channel of a handle, or null with error BASS_ERROR_HANDLE.
std::shared_ptr<Channel> findChannel(DWORD handle);
// Removes the channel from the registry and shuts it down. False (BASS_ERROR_HANDLE) if unknown.
bool freeChannel(DWORD handle);
// BASS_Free: blocks new registrations and returns every channel, removed from the registry.
std::vector<std::shared_ptr<Channel>> takeAllChannels();
void allowRegistrations(bool allowed);

// Marks the calling thread as one of the library's stream threads (network, decode): freeing a
// channel from such a thread (a download callback) is handed over to the sync thread.
void markLibraryThread();
bool onLibraryThread();

}  // namespace sa
