// The decode thread owns the FFmpeg demuxer, decoder and resampler of one stream. It pulls audio
// bytes from the stream's download buffer through a read-only, non-seekable AVIOContext and
// pushes 44100 Hz stereo float frames into the stream's playback ring; it also feeds the
// stream's encoders, lets titles take effect at their byte position and reports the end.
#include "decoder.h"

#include "channel.h"
#include "format_guard.h"
#include "log.h"
#include "stream.h"
#include "sync.h"
#include "threadname.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sa {

namespace {

constexpr int kIoBufferSize = 8192;
// The demuxers of MP3, AAC and Ogg index every packet for seeking, by default up to 1 MiB: on a
// live stream, which is never seeked, that is about 55 KiB a minute of memory that buys nothing.
// A small bound keeps the index at a few entries and its array at one size, so steady decoding
// allocates nothing for it.
constexpr unsigned kMaxIndexBytes = 1024;
constexpr int kMaxConsecutiveFailures = 200;
// The server's clock is followed on a fill sample every half second of sound; each correction
// is spread over two seconds of output, so it never runs out between samples.
constexpr size_t kDriftSampleFrames = kRate / 2;
constexpr int kDriftDistance = kRate * 2;
// Waits for the ring end at least this often, as a guard; a notify normally ends them sooner.
constexpr auto kLongestWait = std::chrono::seconds(1);

std::vector<std::string> dictionaryTexts(const AVDictionary* dictionary)
{
    std::vector<std::string> texts;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)))
        texts.push_back(std::string(entry->key) + "=" + entry->value);
    return texts;
}

}  // namespace

Decoder::Decoder(Stream& stream) : stream_(stream) {}

Decoder::~Decoder()
{
    stop_ = true;
    stream_.connection().wakeReaders();
    stream_.ring.wakeAll();
    if (thread_.joinable())
        thread_.join();
    close();
}

void Decoder::start()
{
    thread_ = std::thread(&Decoder::run, this);
}

int Decoder::readPacket(void* self, uint8_t* buffer, int size)
{
    auto* decoder = static_cast<Decoder*>(self);
    size_t n = decoder->stream_.connection().read(buffer, static_cast<size_t>(size), decoder->stop_);
    if (n == 0)
        return decoder->stop_ ? AVERROR_EXIT : AVERROR_EOF;
    return static_cast<int>(n);
}

int Decoder::interrupted(void* self)
{
    return static_cast<Decoder*>(self)->stop_ ? 1 : 0;
}

bool Decoder::waitABit(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return !stop_;
}

void Decoder::run()
{
    markLibraryThread();
    nameThisThread(kThreadName);
    waitForPrebuffer();
    if (!stop_ && open())
        decodeAll();
    close();
    stream_.markFinished();
    if (stop_)
        return;
    waitUntilPlayedOut();
    if (!stop_)
        postSync(stream_.handle, BASS_SYNC_END);
}

void Decoder::waitForPrebuffer()
{
    // Never longer than the buffer's own length in time: a server slower than its rate plays
    // what has come by then.
    Connection& connection = stream_.connection();
    const size_t wanted = connection.capacity() * static_cast<size_t>(stream_.settings.prebufPercent) / 100;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stream_.settings.bufferMs);
    while (!stop_ && !connection.ended() && connection.buffered() < wanted && std::chrono::steady_clock::now() < until)
        waitABit(20);
}

bool Decoder::open()
{
    quietFfmpeg();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Decoder::readPacket, nullptr, nullptr);
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!buffer || !io_ || !format_ || !packet_ || !frame_) {
        if (!io_)
            av_free(buffer);
        logLine("out of memory opening the decoder");
        return false;
    }
    io_->seekable = 0;
    format_->max_index_size = kMaxIndexBytes;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->interrupt_callback.callback = &Decoder::interrupted;
    format_->interrupt_callback.opaque = this;
    confineToOwnInput(format_);
    if (avformat_open_input(&format_, nullptr, stream_.format.inputFormat, nullptr) < 0) {
        format_ = nullptr;  // freed by avformat_open_input
        if (!stop_)
            logLine("the stream's data could not be opened as %s", stream_.format.formatName.c_str());
        return false;
    }
    ogg_ = stream_.format.formatName == "ogg";
    streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex_ < 0) {
        // Some demuxers only create their streams once they have read packets.
        format_->probesize = 256 * 1024;
        format_->max_analyze_duration = AV_TIME_BASE;
        avformat_find_stream_info(format_, nullptr);
        streamIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (streamIndex_ < 0) {
        if (!stop_)
            logLine("no audio found in the stream's data");
        return false;
    }
    AVCodecParameters* parameters = format_->streams[streamIndex_]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!codec_ || avcodec_parameters_to_context(codec_, parameters) < 0 || avcodec_open2(codec_, codec, nullptr) < 0) {
        logLine("cannot open the %s decoder", avcodec_get_name(parameters->codec_id));
        return false;
    }
    return true;
}

void Decoder::close()
{
    avcodec_free_context(&codec_);
    swr_free(&resampler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    if (format_)
        avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void Decoder::decodeAll()
{
    while (!stop_) {
        int result = av_read_frame(format_, packet_);
        if (result == AVERROR(EAGAIN)) {
            waitABit(5);
            continue;
        }
        if (result < 0)
            break;
        if (packet_->stream_index == streamIndex_)
            handlePacket();
        av_packet_unref(packet_);
        if (failures_ > kMaxConsecutiveFailures) {
            logLine("the stream's data cannot be decoded; giving up");
            return;
        }
    }
    if (!stop_)
        drainFlush();
}

void Decoder::handlePacket()
{
    int64_t position = packet_->pos;
    if (position < 0)
        position = static_cast<int64_t>(stream_.connection().consumed());
    stream_.positionReached(static_cast<uint64_t>(position));

    if (ogg_) {
        size_t size = 0;
        const uint8_t* data = av_packet_get_side_data(packet_, AV_PKT_DATA_METADATA_UPDATE, &size);
        AVStream* stream = format_->streams[streamIndex_];
        if (data) {
            AVDictionary* dictionary = nullptr;
            if (av_packet_unpack_dictionary(data, size, &dictionary) == 0)
                stream_.commentsSeen(dictionaryTexts(dictionary));
            av_dict_free(&dictionary);
            stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        } else if (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) {
            stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
            stream_.commentsSeen(dictionaryTexts(stream->metadata));
        }
    }

    int result = avcodec_send_packet(codec_, packet_);
    if (result < 0 && result != AVERROR(EAGAIN)) {
        ++failures_;  // a damaged frame: the decoder resynchronises on the next one
        return;
    }
    receiveFrames();
}

void Decoder::receiveFrames()
{
    while (!stop_) {
        int result = avcodec_receive_frame(codec_, frame_);
        if (result < 0)
            return;
        if (convert(frame_))
            failures_ = 0;
        else
            ++failures_;
        av_frame_unref(frame_);
    }
}

bool Decoder::convert(AVFrame* frame)
{
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return false;
    AVChannelLayout inLayout;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
        int channels = frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 2;
        av_channel_layout_default(&inLayout, channels);
    } else if (av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
        return false;
    }
    uint64_t layoutMask = inLayout.order == AV_CHANNEL_ORDER_NATIVE ? inLayout.u.mask : 0;
    if (!resampler_ || resamplerRate_ != frame->sample_rate || resamplerFormat_ != frame->format
        || resamplerChannels_ != inLayout.nb_channels || resamplerLayout_ != layoutMask) {
        swr_free(&resampler_);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler_, &stereo, AV_SAMPLE_FMT_FLT, kRate, &inLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0
            || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            av_channel_layout_uninit(&inLayout);
            logLine("cannot convert %d Hz audio", frame->sample_rate);
            return false;
        }
        resamplerRate_ = frame->sample_rate;
        resamplerFormat_ = frame->format;
        resamplerChannels_ = inLayout.nb_channels;
        resamplerLayout_ = layoutMask;
    }
    av_channel_layout_uninit(&inLayout);
    int capacity = swr_get_out_samples(resampler_, frame->nb_samples);
    if (capacity <= 0)
        return false;
    if (out_.size() < static_cast<size_t>(capacity) * kChannels)
        out_.resize(static_cast<size_t>(capacity) * kChannels);
    uint8_t* output = reinterpret_cast<uint8_t*>(out_.data());
    int frames = swr_convert(resampler_, &output, capacity, const_cast<const uint8_t**>(frame->extended_data),
                             frame->nb_samples);
    if (frames < 0)
        return false;
    followServerClock(static_cast<size_t>(frames));
    return deliver(out_.data(), static_cast<size_t>(frames));
}

void Decoder::followServerClock(size_t framesOut)
{
    framesSinceDriftSample_ += framesOut;
    if (framesSinceDriftSample_ < kDriftSampleFrames)
        return;
    framesSinceDriftSample_ = 0;
    Connection& connection = stream_.connection();
    const size_t capacity = connection.capacity();
    const int previous = compensation_;
    if (capacity == 0 || connection.ended() || stream_.stalled) {
        compensation_ = 0;  // nothing more comes, or the output waits anyway: no clock to follow
    } else {
        const double correction = drift_.update(double(connection.buffered()) / double(capacity));
        compensation_ = static_cast<int>(std::lround(correction * kDriftDistance));
    }
    // A resampler that converts nothing (the same rate in and out) starts to resample with the
    // first correction; an ended correction is taken back at once rather than after its distance.
    if (compensation_ == 0 && previous == 0)
        return;
    if (swr_set_compensation(resampler_, compensation_, kDriftDistance) < 0) {
        logLine("cannot follow the server's clock: the resampler refused a correction");
        compensation_ = 0;
    }
}

void Decoder::drainFlush()
{
    if (avcodec_send_packet(codec_, nullptr) >= 0)
        receiveFrames();
    if (resampler_ && !stop_) {
        int capacity = swr_get_out_samples(resampler_, 0);
        if (capacity > 0) {
            if (out_.size() < static_cast<size_t>(capacity) * kChannels)
                out_.resize(static_cast<size_t>(capacity) * kChannels);
            uint8_t* output = reinterpret_cast<uint8_t*>(out_.data());
            int frames = swr_convert(resampler_, &output, capacity, nullptr, 0);
            if (frames > 0)
                deliver(out_.data(), static_cast<size_t>(frames));
        }
    }
}

bool Decoder::deliver(const float* frames, size_t count)
{
    stream_.feedEncoders(frames, count);
    stream_.levelling.measure(frames, count);
    FrameRing& ring = stream_.ring;
    while (count > 0) {
        size_t written = ring.write(frames, count);
        frames += written * kChannels;
        count -= written;
        if (count == 0)
            break;
        // The ring is full: sleep until the output has played half of it (more than one decoded
        // frame needs), so that the thread wakes a few times per second, not per callback.
        ring.waitForSpace(std::max(count, ring.capacity() / 2), stop_, std::chrono::steady_clock::now() + kLongestWait);
        if (stop_)
            return false;
    }
    return true;
}

void Decoder::waitUntilPlayedOut()
{
    while (!stop_ && !stream_.ring.waitUntilEmpty(stop_, std::chrono::steady_clock::now() + kLongestWait)) {
    }
}

}  // namespace sa
