#include "hls_reader.h"

#include "bass.h"
#include "log.h"
#include "parsers.h"
#include "probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>

namespace sa {

namespace {

// The highest variant a listener's line is asked to carry.
constexpr int64_t kMaxVariantBitRate = 320000;

// AAC sampling frequency indexes of the ADTS header.
int frequencyIndex(int rate)
{
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate)
            return i;
    return -1;
}

std::string lowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool looksLikeHlsAddress(std::string_view url)
{
    std::string path = lowerCase(url.substr(0, url.find_first_of("?#")));
    return path.size() > 5 && path.compare(path.size() - 5, 5, ".m3u8") == 0;
}

bool looksLikeHlsAnswer(std::string_view contentType, std::string_view head)
{
    const std::string type = lowerCase(contentType.substr(0, contentType.find(';')));
    if (type.find("application/vnd.apple.mpegurl") != std::string::npos)
        return true;
    size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (start == std::string_view::npos || head.compare(start, 7, "#EXTM3U") != 0)
        return false;
    return head.find("#EXT-X-") != std::string_view::npos;
}

int pickVariant(const std::vector<int64_t>& bitRates, int64_t limit)
{
    int best = -1;
    int lowest = -1;
    for (int i = 0; i < int(bitRates.size()); ++i) {
        if (lowest < 0 || bitRates[i] < bitRates[lowest])
            lowest = i;
        if (bitRates[i] <= limit && (best < 0 || bitRates[i] > bitRates[best]))
            best = i;
    }
    return best >= 0 ? best : lowest;
}

HlsReader::HlsReader(std::string url, NetSettings settings, const std::atomic<bool>& abort)
    : url_(std::move(url)), settings_(std::move(settings)), abort_(abort), fetch_(settings_, abort_)
{
}

HlsReader::~HlsReader()
{
    av_packet_free(&packet_);
    avformat_close_input(&context_);
    HlsFetch::close(&playlist_);
}

int HlsReader::interrupted(void* self)
{
    const auto* reader = static_cast<HlsReader*>(self);
    return reader->abort_ || reader->fetch_.cutOff() ? 1 : 0;
}

int HlsReader::openError(int rc) const
{
    if (abort_)
        return BASS_ERROR_ABORTED;
    // FFmpeg reports a cut-off playlist as the interruption it became.
    const int cause = fetch_.cutOff() ? fetch_.cutOffError() : rc;
    logLine("cannot open the HLS playlist: %s", errorText(cause).c_str());
    return cause == AVERROR(ETIMEDOUT) ? BASS_ERROR_TIMEOUT : BASS_ERROR_FILEOPEN;
}

int HlsReader::open()
{
    quietFfmpeg();
    context_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    if (!context_ || !packet_)
        return BASS_ERROR_MEM;
    context_->interrupt_callback = {&HlsReader::interrupted, this};
    fetch_.install(context_);
    // The first playlist is opened here, so that FFmpeg resolves the addresses in it against
    // where it came from after redirects (it cannot ask an answer of ours for its location).
    if (int rc = fetch_.open(&playlist_, url_)) {
        avformat_free_context(context_);
        context_ = nullptr;
        return openError(rc);
    }
    context_->pb = playlist_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    // FFmpeg keeps a segment's connection open for the next one only on its own HTTP; on ours it
    // would stop the program.
    av_dict_set(&options, "http_persistent", "0", 0);
    av_dict_set(&options, "http_multiple", "0", 0);
    const AVInputFormat* hls = av_find_input_format("hls");
    int rc = avformat_open_input(&context_, fetch_.lastAddress().c_str(), hls, &options);
    av_dict_free(&options);
    if (rc < 0) {
        // avformat_open_input frees the context on failure; our playlist answer stays ours.
        context_ = nullptr;
        return openError(rc);
    }

    // The audio streams on offer, with the bit rate of the variant each belongs to.
    std::vector<int> candidates;
    std::vector<int64_t> rates;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVCodecParameters* par = context_->streams[i]->codecpar;
        const bool usable = par->codec_id == AV_CODEC_ID_AAC || par->codec_id == AV_CODEC_ID_MP3 ||
                            par->codec_id == AV_CODEC_ID_MP2;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || !usable)
            continue;
        int64_t rate = 0;
        for (unsigned p = 0; p < context_->nb_programs; ++p) {
            const AVProgram* program = context_->programs[p];
            for (unsigned s = 0; s < program->nb_stream_indexes; ++s) {
                if (program->stream_index[s] != i)
                    continue;
                if (const AVDictionaryEntry* e = av_dict_get(program->metadata, "variant_bitrate", nullptr, 0))
                    rate = strtoll(e->value, nullptr, 10);
            }
        }
        candidates.push_back(int(i));
        rates.push_back(rate);
    }
    const int pick = pickVariant(rates, kMaxVariantBitRate);
    if (pick < 0) {
        logLine("the HLS stream holds no AAC or MPEG audio");
        return BASS_ERROR_FILEFORM;
    }
    streamIndex_ = candidates[pick];
    // The other variants are not downloaded at all.
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        context_->streams[i]->discard = int(i) == streamIndex_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    const AVCodecParameters* par = context_->streams[streamIndex_]->codecpar;
    aac_ = par->codec_id == AV_CODEC_ID_AAC;
    bitRate_ = rates[pick] > 0 ? rates[pick] : par->bit_rate;
    logLine("HLS: stream %d of %u (%s, %lld bit/s)", streamIndex_, context_->nb_streams,
            avcodec_get_name(par->codec_id), static_cast<long long>(bitRate_));
    return 0;
}

bool HlsReader::adtsHeader(size_t payloadSize, uint8_t header[7]) const
{
    const AVCodecParameters* par = context_->streams[streamIndex_]->codecpar;
    int objectType = 2;  // AAC LC
    int frequency = frequencyIndex(par->sample_rate);
    int channels = par->ch_layout.nb_channels;
    if (par->extradata && par->extradata_size >= 2) {
        // AudioSpecificConfig: 5 bits object type, 4 bits frequency index, 4 bits channels.
        objectType = par->extradata[0] >> 3;
        frequency = ((par->extradata[0] & 0x07) << 1) | (par->extradata[1] >> 7);
        channels = (par->extradata[1] >> 3) & 0x0F;
    }
    const size_t length = payloadSize + 7;
    if (objectType < 1 || objectType > 4 || frequency < 0 || frequency > 12 || channels < 1 || channels > 7 ||
        length > 0x1FFF)
        return false;
    header[0] = 0xFF;
    header[1] = 0xF1;  // MPEG-4, no CRC
    header[2] = uint8_t(((objectType - 1) << 6) | (frequency << 2) | (channels >> 2));
    header[3] = uint8_t(((channels & 3) << 6) | (length >> 11));
    header[4] = uint8_t((length >> 3) & 0xFF);
    header[5] = uint8_t(((length & 7) << 5) | 0x1F);
    header[6] = 0xFC;
    return true;
}

int HlsReader::next(std::vector<uint8_t>& frame)
{
    for (;;) {
        if (abort_)
            return -1;
        int rc = av_read_frame(context_, packet_);
        // FFmpeg ends a stream whose playlist was cut off as if the playlist had ended.
        if (rc == AVERROR_EOF && !fetch_.cutOff())
            return 0;
        if (rc < 0) {
            if (!abort_)
                logLine("the HLS stream ended: %s",
                        fetch_.cutOff() ? fetch_.lastFailure().c_str() : errorText(rc).c_str());
            return -1;
        }
        if (packet_->stream_index != streamIndex_ || packet_->size <= 0) {
            av_packet_unref(packet_);
            continue;
        }
        const uint8_t* data = packet_->data;
        const size_t size = size_t(packet_->size);
        frame.clear();
        // MPEG-TS carries AAC as ADTS frames already; fragmented MP4 carries raw frames.
        const bool framed = !aac_ || (size >= 2 && data[0] == 0xFF && (data[1] & 0xF6) == 0xF0);
        if (!framed) {
            uint8_t header[7];
            if (!adtsHeader(size, header)) {
                av_packet_unref(packet_);
                logLine("an HLS AAC frame cannot be framed (unknown configuration); the stream ends");
                return -1;
            }
            frame.insert(frame.end(), header, header + 7);
        }
        frame.insert(frame.end(), data, data + size);
        av_packet_unref(packet_);
        return 1;
    }
}

std::string HlsReader::contentType() const
{
    return aac_ ? "audio/aac" : "audio/mpeg";
}

}  // namespace sa
