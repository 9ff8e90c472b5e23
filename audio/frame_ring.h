// Single-producer single-consumer ring of interleaved stereo float frames. The decode thread
// writes, the audio callback (or a mixer pulling on its caller's thread) reads; neither side ever
// blocks or allocates.
#pragma once

#include "config.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace sa {

class FrameRing {
public:
    explicit FrameRing(size_t frames) : capacity_(std::max<size_t>(frames, 1)), data_(new float[capacity_ * kChannels]()) {}

    size_t capacity() const { return capacity_; }
    size_t available() const { return static_cast<size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire)); }
    size_t space() const { return capacity_ - available(); }

    // Producer side.
    size_t write(const float* frames, size_t count)
    {
        uint64_t w = written_.load(std::memory_order_relaxed);
        uint64_t r = read_.load(std::memory_order_acquire);
        count = std::min<size_t>(count, capacity_ - static_cast<size_t>(w - r));
        size_t at = static_cast<size_t>(w % capacity_);
        size_t first = std::min(count, capacity_ - at);
        memcpy(data_.get() + at * kChannels, frames, first * kChannels * sizeof(float));
        memcpy(data_.get(), frames + first * kChannels, (count - first) * kChannels * sizeof(float));
        written_.store(w + count, std::memory_order_release);
        return count;
    }

    // Consumer side.
    size_t read(float* frames, size_t count)
    {
        uint64_t r = read_.load(std::memory_order_relaxed);
        uint64_t w = written_.load(std::memory_order_acquire);
        count = std::min<size_t>(count, static_cast<size_t>(w - r));
        size_t at = static_cast<size_t>(r % capacity_);
        size_t first = std::min(count, capacity_ - at);
        memcpy(frames, data_.get() + at * kChannels, first * kChannels * sizeof(float));
        memcpy(frames + first * kChannels, data_.get(), (count - first) * kChannels * sizeof(float));
        read_.store(r + count, std::memory_order_release);
        return count;
    }

private:
    const size_t capacity_;
    std::unique_ptr<float[]> data_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
};

}  // namespace sa
