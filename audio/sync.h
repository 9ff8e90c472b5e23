// Syncs (BASS_ChannelSetSync) are called on the library's sync thread, never on the caller's
// thread and never on a stream's network or decode thread. Stream threads post events here.
#pragma once

#include "bass.h"

namespace sa {

void syncThreadStart();
void syncThreadStop();

// Calls the channel's syncs of that type on the sync thread. An END event of a channel made
// with BASS_STREAM_AUTOFREE frees the channel after its syncs ran.
void postSync(DWORD channel, DWORD type, DWORD data = 0);
// Frees a channel on the sync thread (asked for on one of the channel's own threads).
void postFree(DWORD channel);

}  // namespace sa
