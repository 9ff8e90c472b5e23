// What a view may read of the sound that plays (a spectrum, a waveform) without reaching into the
// audio library itself: the latest data of the Player's stream, zeros when nothing plays.
#pragma once

#include <vector>

class Player;

namespace SoundProbe {

constexpr int fftBins = 1024;  // the magnitudes of a 2048-point FFT

// Fills `bins` (fftBins values); false, with the bins left as they are, when there is no sound.
bool spectrum(const Player& player, float* bins);
// The latest `frames` frames, interleaved floats, into `samples`; gives the channel count, 0
// when there is no sound (the samples are then left empty).
int waveform(const Player& player, std::vector<float>& samples, int frames);

}  // namespace SoundProbe
