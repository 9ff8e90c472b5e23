// The BASS_Channel* and BASS_Stream* calls on existing handles.
#include "channel.h"
#include "errors.h"
#include "mixer.h"
#include "output.h"
#include "probe.h"
#include "stream.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace sa {

namespace {

// All ones, because 0 is a valid byte count or level.
constexpr DWORD kFail = static_cast<DWORD>(-1);

// Converts stereo frames to the caller's format. For 16-bit output, values beyond full scale are
// clamped first, since they would not fit: 1.5 becomes 32767 and -1.0 becomes -32767.
void toSamples(const float* frames, size_t count, void* out, bool asFloat)
{
    if (count == 0)
        return;
    if (asFloat) {
        memcpy(out, frames, count * kChannels * sizeof(float));
        return;
    }
    auto* pcm = static_cast<int16_t*>(out);
    for (size_t i = 0; i < count * kChannels; ++i)
        pcm[i] = static_cast<int16_t>(std::lrint(std::clamp(frames[i], -1.0f, 1.0f) * 32767.0f));
}

// A decoding stream that is not part of a mixer is pulled by its caller: wait (within the network
// time-out) until the frames are decoded or the stream ended.
size_t pullDecoded(Stream& stream, float* out, size_t frames)
{
    // The producer may not be running yet, as a decoding stream is refused by BASS_ChannelPlay;
    // without this the wait would run to its deadline.
    stream.startProducing();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stream.settings.timeoutMs);
    stream.ring.waitForFrames(frames, stream.finishedFlag(), deadline);
    size_t got = stream.ring.read(out, frames);
    // Only the frames really read are recorded, so a short pull puts no silence into the level and
    // spectrum.
    stream.history.append(out, got);
    return got;
}

}  // namespace

}  // namespace sa

using namespace sa;

extern "C" {

BOOL BASS_StreamFree(HSTREAM handle)
{
    return freeChannel(handle) ? TRUE : FALSE;
}

// Failure is all ones in 64 bits, because 0 is a valid position. Only streams have a connection to
// ask; a mixer fails with BASS_ERROR_NOTFILE.
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode)
{
    const QWORD failed = static_cast<QWORD>(-1);
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return failed;
    auto* stream = dynamic_cast<Stream*>(channel.get());
    if (!stream)
        return fail(BASS_ERROR_NOTFILE, failed);
    Connection& connection = stream->connection();
    switch (mode) {
    // BASS_FILEPOS_DECODE has the same value and lands here too.
    case BASS_FILEPOS_CURRENT:
        return succeed<QWORD>(connection.consumed());
    case BASS_FILEPOS_DOWNLOAD:
        return succeed<QWORD>(connection.downloaded());
    case BASS_FILEPOS_END:
        return succeed<QWORD>(connection.capacity());
    case BASS_FILEPOS_START:
        return succeed<QWORD>(0);
    case BASS_FILEPOS_CONNECTED:
        return succeed<QWORD>(connection.ended() ? 0 : 1);
    case BASS_FILEPOS_BUFFER:
        return succeed<QWORD>(connection.buffered());
    default:
        return fail(BASS_ERROR_ILLTYPE, failed);
    }
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    (void)restart;  // a live stream cannot be rewound
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    // The ring allows one consumer at a time: a decoding channel is read by its caller and a
    // mixer's source by its mixer, so the output must not read them as well.
    if (channel->decodeOnly() || channel->mixer.load())
        return fail(BASS_ERROR_DECODE, FALSE);
    return channel->play() ? TRUE : FALSE;
}

BOOL BASS_ChannelStop(DWORD handle)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    // Only the output lets go of the channel. It stays registered and is not shut down, so its
    // handle remains valid and a later play can add it again.
    outputRemove(channel.get());
    return succeed(TRUE);
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return BASS_ACTIVE_STOPPED;
    // Tells a stopped channel from an unknown handle, which also returns BASS_ACTIVE_STOPPED but
    // leaves BASS_ERROR_HANDLE set.
    setError(BASS_OK);
    bool drained = channel->ring.available() == 0;
    // Channels outside the output have no stall state: they count as playing until the producer is
    // done and the ring is empty.
    if (channel->decodeOnly() || channel->mixer.load())
        return channel->producerFinished() && drained ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    if (!channel->playing)
        return BASS_ACTIVE_STOPPED;
    if (drained && channel->producerFinished())
        return BASS_ACTIVE_STOPPED;
    if (channel->stalled)
        return BASS_ACTIVE_STALLED;
    // Stalled: nothing left to play and nothing downloaded to decode while the connection waits.
    auto* stream = dynamic_cast<Stream*>(channel.get());
    // Catches waits that renderPlaying() does not flag, such as an empty ring before the first
    // sound. Once the connection has ended no more data is awaited, so that case counts as playing
    // until the producer finishes.
    if (drained && stream && stream->connection().buffered() == 0 && !stream->connection().ended())
        return BASS_ACTIVE_STALLED;
    return BASS_ACTIVE_PLAYING;
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        // Clamping lets NaN through, and it would then turn every mixed sample into NaN. Other
        // values are limited: 1.5 is stored as 1.0.
        if (std::isnan(value))
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        channel->volume = std::clamp(value, 0.0f, 1.0f);
        return succeed(TRUE);
    case BASS_ATTRIB_FREQ:
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    case BASS_ATTRIB_LOUDNESS_TARGET:
        return channel->levelling.setTarget(value) ? succeed(TRUE) : fail(BASS_ERROR_ILLPARAM, FALSE);
    case BASS_ATTRIB_LOUDNESS_GAIN:
        if (!std::isfinite(value))
            return fail(BASS_ERROR_ILLPARAM, FALSE);
        channel->levelling.setStartGain(value);
        return succeed(TRUE);
    case BASS_ATTRIB_LOUDNESS:
        // Loudness is a measurement, so it can be read but not set.
        return fail(BASS_ERROR_NOTAVAIL, FALSE);
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    if (!value)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    switch (attrib) {
    case BASS_ATTRIB_VOL:
        *value = channel->volume;
        return succeed(TRUE);
    case BASS_ATTRIB_FREQ: {
        // A mixer, or a stream whose rate is unknown, reports the library's own rate.
        auto* stream = dynamic_cast<Stream*>(channel.get());
        *value = static_cast<float>(stream && stream->format.sampleRate > 0 ? stream->format.sampleRate : kRate);
        return succeed(TRUE);
    }
    case BASS_ATTRIB_BITRATE: {
        // Lossless codecs (FLAC) usually state no rate.
        auto* stream = dynamic_cast<Stream*>(channel.get());
        // Zero or negative means unknown, and rates above 100 Mbit/s are refused as implausible.
        // The rest is rounded to the nearest kbit/s: 127600 reads as 128.
        if (!stream || stream->format.bitRate <= 0 || stream->format.bitRate > 100000000)
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        *value = static_cast<float>((stream->format.bitRate + 500) / 1000);
        return succeed(TRUE);
    }
    case BASS_ATTRIB_LOUDNESS_TARGET:
        *value = channel->levelling.target();
        return succeed(TRUE);
    case BASS_ATTRIB_LOUDNESS_GAIN:
        *value = channel->levelling.gainDb();
        return succeed(TRUE);
    case BASS_ATTRIB_LOUDNESS: {
        const float loudness = channel->levelling.loudness();
        // A non-finite value means there is no measurement yet; the caller's variable is then left
        // unchanged.
        if (!std::isfinite(loudness))
            return fail(BASS_ERROR_NOTAVAIL, FALSE);
        *value = loudness;
        return succeed(TRUE);
    }
    default:
        return fail(BASS_ERROR_ILLTYPE, FALSE);
    }
}

const char* BASS_ChannelGetTags(DWORD handle, DWORD tags)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return nullptr;
    auto* stream = dynamic_cast<Stream*>(channel.get());
    // The text belongs to the stream, and the reference held here ends on return, so the pointer
    // does not keep the stream alive.
    const char* text = stream ? stream->tags(tags) : nullptr;
    return text ? succeed(text) : fail<const char*>(BASS_ERROR_NOTAVAIL, nullptr);
}

DWORD BASS_ChannelGetLevel(DWORD handle)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return kFail;
    // Not playing yet (prebuffering) or stopped: 0, not the all-ones error value, which a level
    // meter would read as full scale.
    if (!channel->playing && !channel->decodeOnly())
        return fail<DWORD>(BASS_ERROR_NOPLAY, 0);
    // Left peak in the low word, right in the high word, 32768 being full scale: a left peak of
    // 0.5 with a silent right gives 16384.
    return succeed(levelOf(channel->history));
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return kFail;
    // Counted as float samples whatever the channel's format: 1000 frames waiting give 8000 bytes.
    if (length == BASS_DATA_AVAILABLE)
        return succeed<DWORD>(static_cast<DWORD>(channel->ring.available() * kChannels * sizeof(float)));
    if (!buffer)
        return fail(BASS_ERROR_ILLPARAM, kFail);
    // Tested before the length is decoded, since the low byte here selects a transform size.
    // BASS_DATA_FFT1024 writes 512 floats and returns 2048. The history is only read, so no sound
    // is consumed.
    if (length & BASS_DATA_FFT256) {
        DWORD bytes = fftOf(channel->history, length, static_cast<float*>(buffer));
        return bytes ? succeed(bytes) : fail(BASS_ERROR_ILLPARAM, kFail);
    }
    const bool asFloat = (length & BASS_DATA_FLOAT) || (channel->flags & BASS_SAMPLE_FLOAT);
    const size_t frameBytes = (asFloat ? sizeof(float) : sizeof(int16_t)) * kChannels;
    // The top four bits hold flags and are masked off, and a partial frame is dropped: 1003 bytes
    // of 16-bit sound make 250 frames, or 1000 bytes.
    const size_t frames = (length & 0x0FFFFFFF) / frameBytes;
    std::vector<float> samples(frames * kChannels);
    size_t got = frames;
    if (auto* mixer = dynamic_cast<Mixer*>(channel.get())) {
        // A mixer reports the full length asked for, as `got` stays equal to `frames`.
        mixer->pull(samples.data(), frames);
    } else if (channel->decodeOnly()) {
        if (channel->mixer.load())
            return fail(BASS_ERROR_NOTAVAIL, kFail);  // its mixer pulls it
        got = pullDecoded(static_cast<Stream&>(*channel), samples.data(), frames);
        // No frames with the producer still running is a time-out, not the end: it succeeds with 0
        // bytes and the caller may try again.
        if (got == 0 && channel->producerFinished())
            return fail(BASS_ERROR_ENDED, kFail);
    } else {
        // A playing channel's ring belongs to the output, so its history is copied instead.
        // Nothing is consumed, so calls in quick succession can return overlapping sound; a
        // request longer than the history is shortened.
        got = std::min(frames, History::kFrames);
        channel->history.latest(samples.data(), got);
    }
    toSamples(samples.data(), got, buffer, asFloat);
    return succeed(static_cast<DWORD>(got * frameBytes));
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    if (!info)
        return fail(BASS_ERROR_ILLPARAM, FALSE);
    // Fields not set below, such as origres and a mixer's filename, read as 0 or null.
    memset(info, 0, sizeof *info);
    // freq is the source's own rate, as the original library reports it; the sample data of every
    // channel is resampled to 44100 Hz stereo, hence chans is always 2.
    info->freq = kRate;
    info->chans = kChannels;
    info->flags = channel->flags;
    if (auto* stream = dynamic_cast<Stream*>(channel.get())) {
        if (stream->format.sampleRate > 0)
            info->freq = static_cast<DWORD>(stream->format.sampleRate);
        info->ctype = channelType(stream->format);
        info->plugin = needsAacPlugin(stream->format.codecId) ? aacPluginHandle() : 0;
        // Points into the stream's own string, so it is valid only while the stream exists.
        info->filename = stream->url.c_str();
    } else {
        info->ctype = BASS_CTYPE_STREAM_MIXER;
    }
    return succeed(TRUE);
}

}  // extern "C"

BOOL BASS_ChannelCopyTags(DWORD handle, DWORD tags, std::string& out)
{
    // Cleared before the lookup, so an unknown handle or a mixer leaves no old text behind.
    out.clear();
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    auto* stream = dynamic_cast<Stream*>(channel.get());
    return stream && stream->copyTags(tags, out) ? succeed(TRUE) : fail(BASS_ERROR_NOTAVAIL, FALSE);
}
