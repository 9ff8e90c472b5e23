// Level meter and spectrum of what was played: peak of the last 20 ms, and FFTW magnitudes of a
// Hann-windowed mono mix scaled so that a full-scale sine peaks at about 1.0.
#include "history.h"

#include "config.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace sa {

void History::append(const float* frames, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count >= kFrames) {
        frames += (count - kFrames) * 2;
        count = kFrames;
    }
    size_t first = std::min(count, kFrames - next_);
    memcpy(data_ + next_ * 2, frames, first * 2 * sizeof(float));
    memcpy(data_, frames + first * 2, (count - first) * 2 * sizeof(float));
    next_ = (next_ + count) % kFrames;
}

void History::latest(float* out, size_t count) const
{
    if (count > kFrames) {
        memset(out, 0, (count - kFrames) * 2 * sizeof(float));
        out += (count - kFrames) * 2;
        count = kFrames;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    size_t start = (next_ + kFrames - count) % kFrames;
    size_t first = std::min(count, kFrames - start);
    memcpy(out, data_ + start * 2, first * 2 * sizeof(float));
    memcpy(out + first * 2, data_, (count - first) * 2 * sizeof(float));
}

void History::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    memset(data_, 0, sizeof data_);
    next_ = 0;
}

DWORD levelOf(const History& history)
{
    constexpr size_t frames = kRate / 50;  // 20 ms
    float samples[frames * 2];
    history.latest(samples, frames);
    float peak[2] = {0, 0};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            peak[c] = std::max(peak[c], std::fabs(samples[i * 2 + c]));
    auto scale = [](float v) { return static_cast<DWORD>(std::lround(std::min(v, 1.0f) * 32768.0f)); };
    return scale(peak[0]) | (scale(peak[1]) << 16);
}

namespace {

// FFTW plans may only be made by one thread at a time; executing them with new arrays is
// thread-safe, so each size gets one plan, made on first use.
std::mutex planMutex;
fftwf_plan plans[6];
std::vector<float> windows[6];

int sizeIndex(DWORD request)
{
    DWORD index = request & 0xFF;
    return index <= 5 ? static_cast<int>(index) : -1;
}

}  // namespace

DWORD fftOf(const History& history, DWORD request, float* out)
{
    int index = sizeIndex(request);
    if (index < 0)
        return 0;
    const size_t n = size_t(256) << index;
    // The spectrum is asked for many times per second: each thread keeps its work arrays, grown to
    // the largest size it asked for, instead of allocating three per call.
    struct WorkArrays {
        size_t size = 0;
        std::unique_ptr<float[]> input, frames;
        std::unique_ptr<fftwf_complex[]> spectrum;
    };
    thread_local WorkArrays work;
    if (work.size < n) {
        work.input.reset(new float[n]);
        work.frames.reset(new float[n * 2]);
        work.spectrum.reset(new fftwf_complex[n / 2 + 1]);
        work.size = n;
    }
    float* const input = work.input.get();
    float* const frames = work.frames.get();
    fftwf_complex* const spectrum = work.spectrum.get();
    {
        std::lock_guard<std::mutex> lock(planMutex);
        if (!plans[index]) {
            plans[index] = fftwf_plan_dft_r2c_1d(static_cast<int>(n), input, spectrum,
                                                 FFTW_ESTIMATE | FFTW_UNALIGNED);
            windows[index].resize(n);
            for (size_t i = 0; i < n; ++i)
                windows[index][i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1)));
        }
    }
    history.latest(frames, n);
    const std::vector<float>& window = windows[index];
    for (size_t i = 0; i < n; ++i)
        input[i] = 0.5f * (frames[i * 2] + frames[i * 2 + 1]) * window[i];
    fftwf_execute_dft_r2c(plans[index], input, spectrum);
    // A Hann window keeps half of a sine's amplitude, and the real transform puts half of it in
    // the positive bin: scale by 4/n for a full-scale sine to read 1.0.
    const float scale = 4.0f / static_cast<float>(n);
    for (size_t k = 0; k < n / 2; ++k)
        out[k] = std::hypot(spectrum[k][0], spectrum[k][1]) * scale;
    return static_cast<DWORD>(n / 2 * sizeof(float));
}

}  // namespace sa
