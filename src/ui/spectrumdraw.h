// The four pictures of the spectrum area, each drawn into the 180 x 127 indexed image from the
// data of one tick. They know nothing of the stream or the window, so each can be checked pixel
// by pixel against a hand-made magnitude array. The image's palette gives the values their
// colours: 1..127 green to red by height, 128..255 the spectrogram's black-blue-magenta-yellow
// scale, 255 the panel's grey background.
#pragma once

#include <QImage>

namespace SpectrumDraw {

enum Mode { Bars = 0, Bands = 1, Spectrogram = 2, Waveform = 3 };

constexpr int width = 180;
constexpr int height = 127;
constexpr int fftBins = 1024;  // what BASS_DATA_FFT2048 gives
constexpr int waveFrames = 180;
constexpr uchar background = 255;

// 90 bars of one column each, every other column, with the mean of two neighbours between them.
void bars(QImage& image, const float* fft);
// 20 bands of 8 columns on a logarithmic frequency scale, each as high as its loudest bin.
void bands(QImage& image, const float* fft);
// Writes bins 1..127 into `column` and greys the column after it; returns that next column.
int spectrogramColumn(QImage& image, const float* fft, int column);
// One line per channel through 180 interleaved frames, scaled to the recent peak level.
void waveform(QImage& image, const float* samples, int channels, float peakLevel);

}  // namespace SpectrumDraw
