/*
 * Works out the audio format of a stream from a snapshot of its bytes, and says which codecs may
 * be played. FFmpeg guesses a demuxer from the bytes, with the Content-Type stepping in when the
 * guess is weak; the demuxer then reads the snapshot through a memory reader, and doubtful cases
 * must also survive a trial decode. An inconclusive snapshot asks for more bytes until the caller
 * says that it is complete. AAC is held back by a process-wide switch, which BASS_PluginLoad turns
 * on and decoderAvailable consults.
 */
#include "probe.h"

#include "bass.h"
#include "channel.h"
#include "errors.h"
#include "format_guard.h"
#include "log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace sa {

namespace {

std::atomic<bool> aacEnabled{false};
// Zero until the first successful BASS_PluginLoad; from then on it keeps that handle.
std::atomic<unsigned> aacHandle{0};

// Shared by the read and the interrupt callback. It borrows the bytes and the abort flag, so both
// must outlive the demuxer; the flag may be null.
struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t position;
    const std::atomic<bool>* abort;

    bool aborted() const { return abort && *abort; }
};

int readMemory(void* opaque, uint8_t* out, int size)
{
    auto* reader = static_cast<MemoryReader*>(opaque);
    if (reader->aborted())
        return AVERROR_EXIT;
    size_t left = reader->bytes->size() - reader->position;
    size_t n = std::min(left, static_cast<size_t>(size));
    // FFmpeg expects AVERROR_EOF at the end of the input, not a count of 0. Shorter reads than
    // asked for are fine.
    if (n == 0)
        return AVERROR_EOF;
    memcpy(out, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

// A non-zero answer makes FFmpeg give up its current operation.
int probeInterrupted(void* opaque)
{
    return static_cast<MemoryReader*>(opaque)->aborted() ? 1 : 0;
}

// The demuxer a Content-Type names, for streams whose first bytes alone are not conclusive
// (a live stream usually starts in the middle of a frame).
const AVInputFormat* formatForContentType(const std::string& contentType)
{
    std::string type = contentType.substr(0, contentType.find(';'));
    for (char& c : type)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Cutting at the ";" can leave a blank behind, as in "audio/mpeg ; x=y", which would defeat
    // the exact comparisons.
    while (!type.empty() && type.back() == ' ')
        type.pop_back();
    const char* name = nullptr;
    if (type == "audio/mpeg" || type == "audio/mp3" || type == "audio/x-mpeg" || type == "audio/mpeg3")
        name = "mp3";
    else if (type == "application/ogg" || type == "audio/ogg" || type == "audio/vorbis" || type == "audio/opus")
        name = "ogg";
    else if (type == "audio/aac" || type == "audio/aacp" || type == "audio/x-aac")
        name = "aac";
    else if (type == "audio/flac" || type == "audio/x-flac")
        name = "flac";
    return name ? av_find_input_format(name) : nullptr;
}

// Decodes what is left of the snapshot: a real stream gives a run of good frames, a page of text
// or random bytes does not.
bool trialDecodeSucceeds(AVFormatContext* context, int index)
{
    // Passing takes at least 4 good frames and no more bad results than good ones: 4 good with 4
    // bad pass, 4 with 5 fail. Sixteen bad ones end the attempt early.
    constexpr int kWanted = 4;
    AVCodecParameters* par = context->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec)
        return true;  // cannot check here; the missing decoder is reported on its own
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int good = 0;
    int bad = 0;
    if (decoder && packet && frame && avcodec_parameters_to_context(decoder, par) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0) {
        while (good < kWanted && bad < 16 && av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == index) {
                // A refused packet counts as one bad result. The decoder is still drained, and
                // EAGAIN there only means that it wants more input, so the packet is not counted
                // twice.
                if (avcodec_send_packet(decoder, packet) < 0)
                    ++bad;
                int r;
                while ((r = avcodec_receive_frame(decoder, frame)) >= 0) {
                    if (frame->nb_samples > 0)
                        ++good;
                    av_frame_unref(frame);
                }
                if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
                    ++bad;
            }
            av_packet_unref(packet);
        }
    }
    // These free functions accept null, so a failed allocation above needs no path of its own.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return good >= kWanted && bad <= good;
}

// The bit rate of the audio packets left in the snapshot, for streams whose headers state none
// (Opus and FLAC in Ogg): bytes per second of audio, 0 when too little audio is there to tell.
int64_t measuredBitRate(AVFormatContext* context, int index)
{
    // Durations are ticks of this time base. At 1/48000, 24000 ticks are 0.5 s; with 8000 bytes
    // that gives 8000 * 8 / 0.5 = 128000 bit/s.
    const AVRational timeBase = context->streams[index]->time_base;
    AVPacket* packet = av_packet_alloc();
    int64_t bytes = 0;
    int64_t duration = 0;
    for (int n = 0; packet && n < 2000 && av_read_frame(context, packet) >= 0; ++n) {
        if (packet->stream_index == index && packet->duration > 0) {
            bytes += packet->size;
            duration += packet->duration;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const double seconds = duration * av_q2d(timeBase);
    // The lower limit also keeps a duration of zero out of the division.
    return seconds >= 0.25 ? int64_t(bytes * 8 / seconds) : 0;
}

}  // namespace

void quietFfmpeg()
{
    // The log level is global to the process, and probes may come from several threads.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// NeedMore invites another call with a longer snapshot; with complete set, the inconclusive cases
// become NotAudio instead. info is written only when the result is Found.
ProbeResult probeFormat(const std::vector<uint8_t>& bytes, bool complete, const std::string& contentType,
                        FormatInfo& info, const std::atomic<bool>* abort)
{
    quietFfmpeg();
    if (bytes.empty())
        return complete ? ProbeResult::NotAudio : ProbeResult::NeedMore;
    // The probe functions may read past the end of the data and require AVPROBE_PADDING_SIZE zero
    // bytes there.
    std::vector<uint8_t> padded(bytes.size() + AVPROBE_PADDING_SIZE, 0);
    memcpy(padded.data(), bytes.data(), bytes.size());
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(bytes.size());
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!isAllowedDemuxer(format)) {
        // Whatever else the bytes look like, they are only ever read as one of the player's formats.
        format = nullptr;
        score = 0;
    }
    // A doubtful format is not refused yet, but has to pass trialDecodeSucceeds below.
    const bool doubtful = !format || score <= AVPROBE_SCORE_RETRY;
    if (doubtful) {
        // A known Content-Type overrides a weak guess. Without one, only a score of exactly
        // AVPROBE_SCORE_RETRY goes on to the trial; anything lower ends here.
        if (const AVInputFormat* named = formatForContentType(contentType))
            format = named;
        else if (!format || score < AVPROBE_SCORE_RETRY)
            return complete ? ProbeResult::NotAudio : ProbeResult::NeedMore;
    }

    // Reads the caller's bytes rather than the padded copy, so the zeros never reach the demuxer
    // as audio.
    MemoryReader reader{&bytes, 0, abort};
    const int bufferSize = 4096;
    // Must come from av_malloc, because libavformat may free this buffer and put another in its
    // place.
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    AVIOContext* io = avio_alloc_context(buffer, bufferSize, 0, &reader, readMemory, nullptr, nullptr);
    AVFormatContext* context = avformat_alloc_context();
    if (!io || !context) {
        av_free(buffer);
        avio_context_free(&io);
        avformat_free_context(context);
        return ProbeResult::NotAudio;
    }
    // There is no seek callback, so demuxers have to read forwards only, as on a live stream.
    io->seekable = 0;
    context->pb = io;
    // Tells libavformat that the I/O context is not its own: closing the input leaves it alone,
    // and it is freed at the end of this function.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->interrupt_callback = {&probeInterrupted, &reader};
    confineToOwnInput(context);
    context->probesize = static_cast<int64_t>(bytes.size());
    context->max_analyze_duration = 2 * AV_TIME_BASE;
    ProbeResult result = ProbeResult::NotAudio;
    if (avformat_open_input(&context, nullptr, format, nullptr) == 0) {
        // The return value is not needed, since the codec parameters checked below show whether
        // enough was found.
        avformat_find_stream_info(context, nullptr);
        int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            AVStream* stream = context->streams[index];
            AVCodecParameters* par = stream->codecpar;
            // A missing sample rate or channel count is worth waiting for while more bytes can
            // come. With a complete snapshot it no longer stops the probe, so a Found result can
            // carry zeros there.
            if (par->codec_id == AV_CODEC_ID_NONE || ((par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0) && !complete)) {
                result = complete ? ProbeResult::NotAudio : ProbeResult::NeedMore;
            } else if (doubtful && !trialDecodeSucceeds(context, index)) {
                result = complete ? ProbeResult::NotAudio : ProbeResult::NeedMore;
            } else {
                info = FormatInfo();
                info.inputFormat = format;
                info.formatName = format->name;
                info.codecId = par->codec_id;
                info.codecName = avcodec_get_name(par->codec_id);
                info.sampleRate = par->sample_rate;
                info.channels = par->ch_layout.nb_channels;
                info.bitRate = par->bit_rate;
                // Measuring uses up the remaining packets, so it has to follow the trial decode,
                // which reads from the same context.
                if (info.bitRate <= 0 && strcmp(format->name, "ogg") == 0)
                    info.bitRate = measuredBitRate(context, index);
                if (strcmp(format->name, "ogg") == 0) {
                    const AVDictionaryEntry* entry = nullptr;
                    // Each call continues after the entry passed in; null starts the walk and a
                    // null result ends it.
                    while ((entry = av_dict_get(stream->metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
                        info.comments.push_back(std::string(entry->key) + "=" + entry->value);
                }
                result = ProbeResult::Found;
            }
        } else if (!complete) {
            result = ProbeResult::NeedMore;
        }
        avformat_close_input(&context);
    } else {
        // On failure avformat_open_input has already freed the context and set the pointer to
        // null, which this call accepts.
        avformat_free_context(context);
        result = complete ? ProbeResult::NotAudio : ProbeResult::NeedMore;
    }
    // Frees the buffer the context holds now, not the local pointer, which is stale if libavformat
    // replaced it. avio_context_free does not free the buffer, so this must come first.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return result;
}

bool needsAacPlugin(int codecId)
{
    return codecId == AV_CODEC_ID_AAC || codecId == AV_CODEC_ID_AAC_LATM;
}

// AAC counts as unavailable until it is enabled, even when FFmpeg has the decoder.
bool decoderAvailable(int codecId)
{
    if (needsAacPlugin(codecId) && !aacEnabled)
        return false;
    return avcodec_find_decoder(static_cast<AVCodecID>(codecId)) != nullptr;
}

void enableAacDecoding()
{
    aacEnabled = true;
}

bool aacDecodingEnabled()
{
    return aacEnabled;
}

// The codec alone settles the type except for FLAC, where the container tells Ogg FLAC from native
// FLAC. Codecs not listed get the general stream type.
unsigned channelType(const FormatInfo& info)
{
    switch (info.codecId) {
    case AV_CODEC_ID_MP3:
        return BASS_CTYPE_STREAM_MP3;
    case AV_CODEC_ID_MP2:
        return BASS_CTYPE_STREAM_MP2;
    case AV_CODEC_ID_MP1:
        return BASS_CTYPE_STREAM_MP1;
    case AV_CODEC_ID_VORBIS:
        return BASS_CTYPE_STREAM_OGG;
    case AV_CODEC_ID_OPUS:
        return BASS_CTYPE_STREAM_OPUS;
    case AV_CODEC_ID_FLAC:
        return info.formatName == "ogg" ? BASS_CTYPE_STREAM_FLAC_OGG : BASS_CTYPE_STREAM_FLAC;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return BASS_CTYPE_STREAM_AAC;
    default:
        return BASS_CTYPE_STREAM;
    }
}

unsigned aacPluginHandle()
{
    return aacHandle;
}

}  // namespace sa

using namespace sa;

extern "C" HPLUGIN BASS_PluginLoad(const char* file, DWORD flags)
{
    (void)flags;
    if (!file)
        return fail<HPLUGIN>(BASS_ERROR_FILEOPEN, 0);
    // The AAC plug-in of the original library stands for FFmpeg's AAC decoder here; any other
    // plug-in file is refused, and nothing is ever loaded from disk.
    const char* base = strrchr(file, '/');
    // Both separators are stripped in turn, so "C:\player\bass_aac.dll" and
    // "/opt/x/libbass_aac.so" are each reduced to the file name.
    base = base ? base + 1 : file;
    const char* backslash = strrchr(base, '\\');
    base = backslash ? backslash + 1 : base;
    if (strcasecmp(base, "bass_aac.dll") != 0 && strcasecmp(base, "libbass_aac.so") != 0) {
        logLine("plug-in %s is not available", base);
        return fail<HPLUGIN>(BASS_ERROR_FILEOPEN, 0);
    }
    // Checked before anything is stored, so that a failed load leaves the handle and the AAC
    // switch as they were.
    if (!avcodec_find_decoder(AV_CODEC_ID_AAC)) {
        logLine("FFmpeg has no AAC decoder; AAC streams cannot be played");
        return fail<HPLUGIN>(BASS_ERROR_FILEFORM, 0);
    }
    // The exchange succeeds only while the handle is still 0. Repeated or simultaneous loads
    // therefore all return the first stored handle, and the new one made for the call is dropped.
    unsigned expected = 0;
    aacHandle.compare_exchange_strong(expected, newHandle());
    enableAacDecoding();
    return succeed<HPLUGIN>(aacHandle);
}
