// One HTTP(S)/ICY download: the network thread and the download buffer it fills. The stream
// reads audio bytes from the buffer; in-band metadata is split off before the buffer.
#pragma once

#include "config.h"
#include "parsers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef void CURLM;

namespace sa {

// What the network thread reports to its stream, on the network thread.
class ConnectionEvents {
public:
    virtual ~ConnectionEvents() = default;
    virtual void onHeaders(const HeaderBlock& headers) = 0;
    // `position` is the count of audio bytes before the block.
    virtual void onMetadata(uint64_t position, std::string text) = 0;
    virtual void onData(const uint8_t* data, size_t size) = 0;  // audio bytes, after buffering
    virtual void onEnd() = 0;
};

class Connection : private MetaSink {
public:
    Connection(std::string url, NetSettings settings, size_t initialCapacity, ConnectionEvents& events);
    ~Connection();  // stops and joins

    // The address is an HLS playlist: the network thread plays it through FFmpeg's HLS demuxer
    // instead of downloading it. Called before start().
    void useHls() { hls_ = true; }
    bool isHls() const { return hls_; }

    void start();
    // Ends the transfer; wakes every waiter. Joins the network thread unless called on it.
    void stop();

    // ---- consumer side (the creating call, then the decode thread)
    // Blocks until there is data, the download ended or the connection was stopped; returns 0
    // for the last two. `cancel` is checked each time the buffer wakes its readers.
    size_t read(uint8_t* out, size_t size, const std::atomic<bool>& cancel);
    // Copies up to `max` unread bytes without consuming them.
    std::vector<uint8_t> peek(size_t max) const;
    // Grows or shrinks the buffer, never below what it holds.
    void setCapacity(size_t bytes);
    void wakeReaders();

    // Overdue: `deadline` passed while data was still coming in; Aborted: the caller's flag was
    // set. Neither stops the connection.
    enum class Wait { Ready, Ended, Failed, TimedOut, Overdue, Aborted, Stopped };
    // The creating call's own bounds on a wait. A server that trickles keeps the no-data watch
    // content for ever, hence the deadline; the flag belongs to the caller and is polled, since
    // nothing would wake this wait when it changes.
    struct WaitLimits {
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
        const std::atomic<bool>* abort = nullptr;
    };
    // Waits until `bytes` audio bytes were downloaded (0: until the headers are in), the download
    // ended, it failed, nothing arrived for the network time-out, or a limit was reached.
    Wait waitForData(uint64_t bytes, const WaitLimits& limits);
    // Waits until the download ended or `bytes` were downloaded, with the same time-out and limits.
    Wait waitForEndOrSize(uint64_t bytes, const WaitLimits& limits);

    // ---- state
    uint64_t downloaded() const;
    uint64_t consumed() const;
    size_t buffered() const;
    size_t capacity() const;
    bool ended() const;
    int errorCode() const;  // BASS error of a failed connection, 0 if none
    // Why it failed, in the listener's words ("connection refused", "server answered 404");
    // empty when it did not fail or no more is known than the error code.
    std::string errorText() const;
    HeaderBlock headers() const;
    const std::string& url() const { return url_; }

private:
    void run();
    void runHls();  // connection_hls.cpp
    void endWith(int error, const std::string& text = std::string());
    void audio(const uint8_t* data, size_t size) override;
    void metadata(const uint8_t* data, size_t size) override;
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, int64_t, int64_t, int64_t, int64_t);
    bool headersComplete(void* curl);
    bool pushAudio(const uint8_t* data, size_t size);
    bool stalled();
    void finish(int curlResult, void* curl);
    Wait waitUntil(uint64_t bytes, bool untilEnd, const WaitLimits& limits);

    const std::string url_;
    const NetSettings settings_;
    ConnectionEvents& events_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> ring_;
    size_t readPos_ = 0;
    size_t fill_ = 0;
    uint64_t downloaded_ = 0;
    uint64_t consumed_ = 0;
    bool headersDone_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::string errorText_;
    HeaderBlock headers_;
    std::chrono::steady_clock::time_point lastProgress_;

    bool hls_ = false;
    std::atomic<bool> abort_{false};
    std::mutex multiMutex_;  // guards multi_ against the network thread's cleanup
    CURLM* multi_ = nullptr;
    std::thread thread_;

    // Network thread only
    std::string headerText_;
    size_t headerBytes_ = 0;
    bool headerTooLarge_ = false;
    bool headersSeen_ = false;
    bool pushFailed_ = false;
    bool stalled_ = false;
    uint64_t audioPosition_ = 0;
    void* easy_ = nullptr;
    MetaintSplitter splitter_;
};

}  // namespace sa
