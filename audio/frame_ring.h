// Single-producer single-consumer ring of interleaved stereo float frames. The decode thread
// writes, the audio callback (or a mixer pulling on its caller's thread) reads; neither write()
// nor read() ever blocks or allocates. A side that has to wait for the other (the decoder for
// room, a puller for frames, the end for the ring to play out) sleeps on a condition variable;
// the other side wakes it only once what it waits for holds, so a waiting decoder wakes a few
// times per second rather than on every audio callback. The waker takes the lock only while
// somebody waits, and then only for a notify.
#pragma once

#include "config.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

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
        std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with the fence in waitFor
        if (count > 0 && framesWanted_.load() > 0 && available() >= framesWanted_.load())
            wake();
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
        std::atomic_thread_fence(std::memory_order_seq_cst);  // pairs with the fence in waitFor
        if (count > 0 && ((spaceWanted_.load() > 0 && space() >= spaceWanted_.load()) || (emptyWanted_.load() && available() == 0)))
            wake();
        return count;
    }

    // ---- waits; each returns when its condition holds, `stop` is set (after wakeAll()) or
    // `until` passed, and tells whether the condition holds.
    // Producer: room for `frames` frames (at most the capacity).
    bool waitForSpace(size_t frames, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point until)
    {
        frames = std::min(frames, capacity_);
        return waitFor(spaceWanted_, frames, [&] { return space() >= frames; }, stop, until);
    }
    // Consumer: `frames` frames to read (at most the capacity).
    bool waitForFrames(size_t frames, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point until)
    {
        frames = std::min(frames, capacity_);
        return waitFor(framesWanted_, frames, [&] { return available() >= frames; }, stop, until);
    }
    // Everything written was read.
    bool waitUntilEmpty(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point until)
    {
        return waitFor(emptyWanted_, true, [&] { return available() == 0; }, stop, until);
    }
    // Wakes every waiter, so that it sees its `stop` flag (or a producer that finished).
    void wakeAll()
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        waitChanged_.notify_all();
    }
    // Times a waiting thread woke up, for the benchmark.
    uint64_t wakeups() const { return wakeups_.load(std::memory_order_relaxed); }

private:
    template <typename T, typename Ready>
    bool waitFor(std::atomic<T>& wanted, T value, Ready ready, const std::atomic<bool>& stop,
                 std::chrono::steady_clock::time_point until)
    {
        std::unique_lock<std::mutex> lock(waitMutex_);
        // Announced before the check: the other side either sees the announcement after its own
        // change, or the check here sees the change.
        wanted.store(value);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        bool ok = ready();
        while (!ok && !stop && std::chrono::steady_clock::now() < until) {
            waitChanged_.wait_until(lock, until);
            wakeups_.fetch_add(1, std::memory_order_relaxed);
            ok = ready();
        }
        wanted.store(T());
        return ok;
    }

    void wake()
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        waitChanged_.notify_all();
    }

    const size_t capacity_;
    std::unique_ptr<float[]> data_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};

    std::mutex waitMutex_;
    std::condition_variable waitChanged_;
    std::atomic<size_t> spaceWanted_{0};   // the producer waits for this much room
    std::atomic<size_t> framesWanted_{0};  // a consumer waits for this many frames
    std::atomic<bool> emptyWanted_{false};
    std::atomic<uint64_t> wakeups_{0};
};

}  // namespace sa
