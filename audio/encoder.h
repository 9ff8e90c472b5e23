// An external encoder program fed with a channel's decoded sound (BASS_Encode_Start).
#pragma once

#include "bass.h"

#include <cstddef>

namespace sa {

class Encoder {
public:
    virtual ~Encoder() = default;
    // Called by the channel's decode thread: queues the frames, never blocks.
    virtual void feed(const float* frames, size_t count) = 0;
    // The source channel is being freed.
    virtual void sourceFreed() = 0;
};

// BASS_Free: stops every encoder still running.
void stopAllEncoders();

}  // namespace sa
