// The output device: the default device through SDL2 (BASS device -1 or 1) or the no-sound
// device 0, which plays silence at real-time pace. Both mix the playing channels the same way.
#pragma once

namespace sa {

class Channel;

// Frames the device takes at a time (about 93 ms): what it plays first once it starts.
constexpr int kOutputBufferFrames = 4096;

bool outputStart(int device);  // sets the error code on failure
void outputStop();
bool outputAdd(Channel* channel);  // BASS_ChannelPlay; sets the error code on failure
void outputRemove(Channel* channel);
int outputPlayingCount();  // channels in the output's list
bool outputDeviceOpen();   // the SDL device is open (never for device 0)

}  // namespace sa
