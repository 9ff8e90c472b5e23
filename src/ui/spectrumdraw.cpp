#include "spectrumdraw.h"

#include <QtGlobal>
#include <cmath>

namespace SpectrumDraw {

namespace {

constexpr int pixelCount = width * height;
constexpr int scaleHeight = 3 * 127;  // a full-scale magnitude (1.0) is three bars high

// The image these functions write through its buffer, or null when it is not that image.
uchar* pixelsOf(QImage& image)
{
    if (image.format() != QImage::Format_Indexed8 || image.width() != width || image.height() != height ||
        image.bytesPerLine() != width)
        return nullptr;
    return image.bits();
}

// Every write goes through here, so no rounding slip can land outside the picture.
void put(uchar* pixels, int x, int y, uchar value) { pixels[qBound(0, y * width + x, pixelCount - 1)] = value; }

// A magnitude as picture rows; NaN, negative and absurd values from a broken decoder must not
// reach qRound, whose result would be undefined.
int scaled(float magnitude, int offset)
{
    const float m = magnitude > 0 ? qMin(magnitude, 4.0f) : 0.0f;
    return qRound(std::sqrt(m) * scaleHeight - offset);
}

int barHeight(float magnitude) { return qMin(scaled(magnitude, 4), 127); }

// Rows 127 - h to 126 of a column get h, h - 1, ..., 1: each pixel's colour is its height.
void column(uchar* pixels, int x, int h)
{
    for (int u = h; u >= 1; --u)
        put(pixels, x, 127 - u, uchar(u));
}

}  // namespace

void bars(QImage& image, const float* fft)
{
    uchar* pixels = pixelsOf(image);
    if (!pixels)
        return;
    int previous = 0;
    for (int x = 0; x < 90; ++x) {
        const int h = barHeight(fft[x + 1]);
        if (x > 0)
            column(pixels, 2 * x - 1, (previous + h) / 2);
        column(pixels, 2 * x, h);
        previous = h;
    }
}

void bands(QImage& image, const float* fft)
{
    uchar* pixels = pixelsOf(image);
    if (!pixels)
        return;
    int b0 = 0;
    for (int x = 0; x < 20; ++x) {
        int b1 = qRound(std::pow(2.0, x * 10.0 / 19.0));
        if (b1 > fftBins - 1)
            b1 = fftBins - 1;
        if (b1 <= b0)
            b1 = b0 + 1;  // the lowest bands would otherwise share bin 1
        float peak = 0;
        for (int bin = b0 + 1; bin <= b1; ++bin)
            peak = qMax(peak, fft[bin]);
        b0 = b1;
        const int h = barHeight(peak);
        for (int u = h; u >= 1; --u)
            for (int dx = 0; dx < 8; ++dx)
                put(pixels, 9 * x + dx, 127 - u, uchar(u));
    }
}

int spectrogramColumn(QImage& image, const float* fft, int column)
{
    column = qBound(0, column, width - 1);
    const int next = (column + 1) % width;
    uchar* pixels = pixelsOf(image);
    if (!pixels)
        return next;
    for (int i = 1; i <= 127; ++i) {
        const int y = scaled(fft[i], 0);
        put(pixels, column, 127 - i, y <= 127 ? uchar(128 + y) : background);
    }
    // The grey marker ahead of the newest column shows where the picture wraps.
    for (int y = 0; y < height; ++y)
        put(pixels, next, y, background);
    return next;
}

void waveform(QImage& image, const float* samples, int channels, float peakLevel)
{
    static const uchar colours[8] = {18, 127, 220, 192, 254, 253, 160, 204};
    uchar* pixels = pixelsOf(image);
    if (!pixels || channels <= 0)
        return;
    const float scale = peakLevel > 0.02f ? 1 / peakLevel : 50;
    for (int c = 0; c < channels; ++c) {
        const uchar colour = colours[c % 8];
        int y = 0;
        for (int x = 0; x < waveFrames; ++x) {
            const float s = samples[x * channels + c];
            // Clamped before rounding: a loud sample on a quiet stream is far out of range.
            const float level = qBound(-2.0f, s == s ? s * scale : 0.0f, 2.0f);
            const int v = qBound(0, qRound((1 - level) * 63), 126);
            if (x == 0)
                y = v;
            // Consecutive samples are joined by a vertical run, so fast swings stay one line.
            do {
                if (y < v)
                    ++y;
                else if (y > v)
                    --y;
                put(pixels, x, 126 - y, colour);
            } while (y != v);
        }
    }
}

}  // namespace SpectrumDraw
