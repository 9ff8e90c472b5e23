// A decoding mixer (BASS_Mixer_StreamCreate with BASS_STREAM_DECODE): pulled by its caller
// through BASS_ChannelGetData, it pulls and mixes the decoding streams added to it. Only as much
// of the mixer add-on as the player uses.
#pragma once

#include "channel.h"

#include <memory>
#include <vector>

namespace sa {

class Mixer : public Channel {
public:
    explicit Mixer(DWORD flags);
    ~Mixer() override;

    bool add(const std::shared_ptr<Channel>& source);  // sets the error code on failure
    // Mixes `frames` frames of every source (silence where a source has nothing yet) into `out`.
    void pull(float* out, size_t frames);
    std::vector<std::shared_ptr<Channel>>& sourcesForDetach() { return sources_; }

private:
    void stopThreads() override;
    std::vector<std::shared_ptr<Channel>> sources_;  // guarded by the membership lock
};

// Takes a channel out of its mixer, if it is in one (on freeing the channel).
void detachFromMixer(Channel* channel);

}  // namespace sa
