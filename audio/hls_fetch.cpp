// The opener runs on the connection's network thread, inside FFmpeg's HLS demuxer: each open
// drives one curl transfer through a multi handle in the reading thread, so a wait ends within
// a poll's time of the abort flag.
#include "hls_fetch.h"

#include "curl_settings.h"
#include "log.h"
#include "parsers.h"

#include <curl/curl.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/aes.h>
#include <libavutil/mem.h>
}

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace sa {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 8;
constexpr int kPollMs = 50;
constexpr int kIoBufferSize = 32 * 1024;
// FFmpeg reads a playlist whole before it plays or reloads anything, keeping every entry: one
// that never ends (a server writing lines for ever) would hold the stream and fill memory. A real
// one is a few kB; one of many thousand entries still fits.
constexpr size_t kMaxPlaylistBytes = 1024 * 1024;
// Enough of the body's start to see whether it is a playlist (a UTF-8 BOM, then "#EXTM3U").
constexpr size_t kHeadBytes = 10;

// Whether an answer's first bytes are those of a playlist. Segments begin with binary data (an
// MPEG-TS sync byte, an MP4 box, an ID3 tag or an audio frame), never with this text.
bool beginsAsPlaylist(const std::string& head)
{
    const size_t bom = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    return head.compare(bom, 7, "#EXTM3U") == 0;
}

// What an open reads from: the bytes at hand, refilled when they are used up.
class Source {
public:
    virtual ~Source() = default;
    // Bytes read, AVERROR_EOF at the end, or another AVERROR.
    int read(uint8_t* out, int size)
    {
        while (position_ == pending_.size()) {
            pending_.clear();
            position_ = 0;
            if (ended_)
                return AVERROR_EOF;
            if (int error = refill())
                return error;
        }
        const size_t n = std::min(size_t(size), pending_.size() - position_);
        memcpy(out, pending_.data() + position_, n);
        position_ += n;
        return int(n);
    }

protected:
    // Adds to pending_, or sets ended_, or neither yet: 0; or an AVERROR.
    virtual int refill() = 0;

    std::vector<uint8_t> pending_;
    bool ended_ = false;

private:
    size_t position_ = 0;
};

// One request's answer, read as it arrives.
class Transfer : public Source {
public:
    Transfer(const NetSettings& settings, const std::atomic<bool>& abort, HlsFetch::Outcome& outcome)
        : settings_(settings), abort_(abort), outcome_(outcome)
    {
    }
    ~Transfer() override
    {
        if (multi_ && easy_)
            curl_multi_remove_handle(multi_, easy_);
        if (easy_)
            curl_easy_cleanup(easy_);
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    // 0 once the answer's body begins (or it ended), else an AVERROR; `finalUrl` is where it came from.
    int start(const std::string& url, int64_t offset, int64_t endOffset, std::string& finalUrl)
    {
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (!easy_ || !multi_)
            return AVERROR(ENOMEM);
        const bool secure = startsWithNoCase(url, "https://");
        curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        // An https playlist's segments and keys come over https or not at all.
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, long(settings_.timeoutMs));
        curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        if (offset > 0 || endOffset > 0) {
            range_ = std::to_string(std::max<int64_t>(offset, 0)) + "-" +
                     (endOffset > 0 ? std::to_string(endOffset - 1) : std::string());
            curl_easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
        }
        applyNetSettings(easy_, settings_, proxyUrl_);
        curl_multi_add_handle(multi_, easy_);
        started_ = lastProgress_ = Clock::now();
        while (pending_.empty() && !done_)
            if (int error = pump())
                return error;
        if (done_ && result_ != CURLE_OK)
            return failure();
        const char* effective = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective);
        finalUrl = effective ? effective : url;
        return 0;
    }

private:
    int refill() override
    {
        if (!done_)
            return pump();
        if (result_ != CURLE_OK)
            return failure();
        ended_ = true;
        return 0;
    }

    // Lets curl work for one poll's time. 0, or an AVERROR for an abort or a stall.
    int pump()
    {
        if (abort_)
            return AVERROR_EXIT;
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK)
            return AVERROR(EIO);
        if (!running) {
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &queued))
                if (msg->msg == CURLMSG_DONE)
                    result_ = msg->data.result;
            done_ = true;
            return 0;
        }
        // Counted from the last byte, as the connection's own watch does.
        if (Clock::now() - lastProgress_ > std::chrono::milliseconds(settings_.timeoutMs)) {
            logLine("an HLS request got nothing for %d ms; given up", settings_.timeoutMs);
            outcome_.lastFailure = "timed out";
            return AVERROR(ETIMEDOUT);
        }
        // A playlist trickling in without end never stalls; its time counts from the request.
        if (playlistOverTime())
            return cutOff();
        curl_multi_poll(multi_, nullptr, 0, kPollMs, nullptr);
        return 0;
    }

    int failure()
    {
        if (cutOff_)
            return cutOff();
        long status = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        logLine("an HLS request failed: %s", errorText_[0] ? errorText_ : curl_easy_strerror(result_));
        outcome_.lastFailure = status >= 400 ? "server answered " + std::to_string(status) : reasonForCurl(result_);
        if (result_ == CURLE_OPERATION_TIMEDOUT)
            return AVERROR(ETIMEDOUT);
        return status == 404 ? AVERROR_HTTP_NOT_FOUND : AVERROR(EIO);
    }

    bool playlistOverTime() const
    {
        return beginsAsPlaylist(head_) && Clock::now() - started_ > std::chrono::milliseconds(settings_.timeoutMs);
    }

    // Ends a playlist that broke a cap: the reason goes to the listener, and the fetcher refuses
    // everything after it.
    int cutOff()
    {
        if (outcome_.cutOffError)
            return outcome_.cutOffError;
        const bool tooLarge = received_ > kMaxPlaylistBytes;
        outcome_.lastFailure = tooLarge ? "the playlist is larger than 1 MiB"
                                        : "the playlist did not arrive within the network time-out";
        outcome_.cutOffError = tooLarge ? AVERROR(EFBIG) : AVERROR(ETIMEDOUT);
        logLine("an HLS playlist was cut off after %zu bytes: %s", received_, outcome_.lastFailure.c_str());
        return outcome_.cutOffError;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self)
    {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t n = size * count;
        transfer->received_ += n;
        transfer->lastProgress_ = Clock::now();
        if (transfer->head_.size() < kHeadBytes)
            transfer->head_.append(data, std::min(n, kHeadBytes - transfer->head_.size()));
        const bool playlist = beginsAsPlaylist(transfer->head_);
        if (playlist && (transfer->received_ > kMaxPlaylistBytes || transfer->playlistOverTime())) {
            transfer->cutOff_ = true;
            return 0;  // curl ends the transfer with a write error
        }
        transfer->pending_.insert(transfer->pending_.end(), data, data + n);
        return n;
    }

    static size_t onHeader(char*, size_t size, size_t count, void* self)
    {
        static_cast<Transfer*>(self)->lastProgress_ = Clock::now();
        return size * count;
    }

    const NetSettings& settings_;
    const std::atomic<bool>& abort_;
    HlsFetch::Outcome& outcome_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    std::string proxyUrl_;
    std::string range_;
    char errorText_[CURL_ERROR_SIZE] = {};
    bool done_ = false;
    bool cutOff_ = false;
    CURLcode result_ = CURLE_OK;
    Clock::time_point started_;
    Clock::time_point lastProgress_;
    size_t received_ = 0;
    std::string head_;
};

bool parseHex16(const std::string& hex, uint8_t out[16])
{
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i) {
        unsigned value = 0;
        if (sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1)
            return false;
        out[i] = uint8_t(value);
    }
    return true;
}

// An AES-128-CBC encrypted answer with PKCS#7 padding, as HLS encrypts whole segments. The last
// block is held back until the end shows whether it carries the padding.
class Decryption : public Source {
public:
    explicit Decryption(std::unique_ptr<Transfer> input) : input_(std::move(input)) {}
    ~Decryption() override { av_free(aes_); }

    bool init(const std::string& key, const std::string& iv)
    {
        uint8_t keyBytes[16];
        aes_ = av_aes_alloc();
        return aes_ && parseHex16(key, keyBytes) && parseHex16(iv, iv_) && av_aes_init(aes_, keyBytes, 128, 1) == 0;
    }

private:
    int refill() override
    {
        uint8_t chunk[kIoBufferSize];
        const int got = input_->read(chunk, sizeof chunk);
        if (got < 0 && got != AVERROR_EOF)
            return got;
        const bool end = got == AVERROR_EOF;
        if (got > 0)
            cipher_.insert(cipher_.end(), chunk, chunk + got);
        size_t blocks = cipher_.size() / 16;
        if (!end && blocks > 0 && cipher_.size() % 16 == 0)
            --blocks;  // may be the last one
        if (end && cipher_.size() % 16 != 0) {
            logLine("an encrypted HLS segment does not end on a whole block; refused");
            return AVERROR_INVALIDDATA;
        }
        pending_.resize(blocks * 16);
        if (blocks > 0)
            av_aes_crypt(aes_, pending_.data(), cipher_.data(), int(blocks), iv_, 1);
        cipher_.erase(cipher_.begin(), cipher_.begin() + long(blocks * 16));
        if (end) {
            ended_ = true;
            const uint8_t padding = pending_.empty() ? 0 : pending_.back();
            if (padding < 1 || padding > 16 || padding > pending_.size()) {
                logLine("an encrypted HLS segment has no valid padding; refused");
                return AVERROR_INVALIDDATA;
            }
            pending_.resize(pending_.size() - padding);
        }
        return 0;
    }

    std::unique_ptr<Transfer> input_;
    AVAES* aes_ = nullptr;
    uint8_t iv_[16] = {};
    std::vector<uint8_t> cipher_;
};

int readSource(void* opaque, uint8_t* buffer, int size)
{
    return static_cast<Source*>(opaque)->read(buffer, size);
}

int openForContext(AVFormatContext* context, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto number = [&](const char* name) {
        const AVDictionaryEntry* e = options ? av_dict_get(*options, name, nullptr, 0) : nullptr;
        return e ? int64_t(strtoll(e->value, nullptr, 10)) : int64_t(-1);
    };
    auto text = [&](const char* name) {
        const AVDictionaryEntry* e = options ? av_dict_get(*options, name, nullptr, 0) : nullptr;
        return e ? std::string(e->value) : std::string();
    };
    return static_cast<const HlsFetch*>(context->opaque)
        ->open(pb, url, number("offset"), number("end_offset"), text("key"), text("iv"));
}

int closeForContext(AVFormatContext*, AVIOContext* pb)
{
    HlsFetch::close(&pb);
    return 0;
}

}  // namespace

HlsFetch::HlsFetch(const NetSettings& settings, const std::atomic<bool>& abort) : settings_(settings), abort_(abort) {}

void HlsFetch::install(AVFormatContext* context)
{
    context->opaque = this;
    context->io_open = &openForContext;
    context->io_close2 = &closeForContext;
}

int HlsFetch::open(AVIOContext** pb, const std::string& url, int64_t offset, int64_t endOffset,
                   const std::string& key, const std::string& iv) const
{
    *pb = nullptr;
    // The demuxer names an encrypted segment "crypto+" and its address (or "crypto:" and it).
    const bool encrypted = startsWithNoCase(url, "crypto+") || startsWithNoCase(url, "crypto:");
    const std::string address = encrypted ? url.substr(7) : url;
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://")) {
        logLine("an HLS playlist named an address that is not http or https; refused");
        return AVERROR(EPERM);
    }
    if (cutOff()) {
        logLine("an HLS request after a cut-off playlist; refused");
        return outcome_.cutOffError;
    }
    auto transfer = std::make_unique<Transfer>(settings_, abort_, outcome_);
    if (int error = transfer->start(address, offset, endOffset, lastAddress_))
        return error;
    std::unique_ptr<Source> source;
    if (encrypted) {
        auto decryption = std::make_unique<Decryption>(std::move(transfer));
        if (!decryption->init(key, iv)) {
            logLine("an encrypted HLS segment came without a usable key; refused");
            return AVERROR_INVALIDDATA;
        }
        source = std::move(decryption);
    } else {
        source = std::move(transfer);
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    AVIOContext* io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, source.get(), &readSource, nullptr, nullptr)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    io->seekable = 0;
    source.release();
    *pb = io;
    return 0;
}

void HlsFetch::close(AVIOContext** pb)
{
    if (!*pb)
        return;
    delete static_cast<Source*>((*pb)->opaque);
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

}  // namespace sa
