// The decode thread of one stream, started by its first BASS_ChannelPlay (or when a decoding
// stream is first pulled).
#pragma once

#include "drift_control.h"

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct AVIOContext;

namespace sa {

class Stream;

class Decoder {
public:
    explicit Decoder(Stream& stream);
    ~Decoder();  // stops and joins
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void start();

    // The decode threads' name, as /proc shows it (the benchmark counts their wake-ups).
    static constexpr const char* kThreadName = "sa-decode";

private:
    void run();
    void waitForPrebuffer();
    bool open();
    void close();
    void decodeAll();
    void handlePacket();
    void receiveFrames();
    bool convert(AVFrame* frame);
    bool deliver(const float* frames, size_t count);
    void followServerClock(size_t framesOut);
    void drainFlush();
    void waitUntilPlayedOut();
    bool waitABit(int milliseconds);

    static int readPacket(void* self, uint8_t* buffer, int size);
    static int interrupted(void* self);

    Stream& stream_;
    std::atomic<bool> stop_{false};
    std::thread thread_;

    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    bool ogg_ = false;
    int resamplerRate_ = 0;
    int resamplerFormat_ = -1;
    uint64_t resamplerLayout_ = 0;
    int resamplerChannels_ = 0;
    std::vector<float> out_;
    int failures_ = 0;
    DriftControl drift_;
    size_t framesSinceDriftSample_ = 0;
    int compensation_ = 0;  // output samples added (removed) per kDriftDistance, as last set
};

}  // namespace sa
