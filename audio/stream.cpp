#include "stream.h"

#include "decoder.h"
#include "errors.h"
#include "log.h"
#include "output.h"
#include "sync.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <chrono>

namespace sa {

namespace {

constexpr size_t kKeptVersions = 32;
constexpr size_t kMaxPendingMeta = 256;

std::string joinTags(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts) {
        out += text;
        out.push_back('\0');
    }
    return out;  // c_str() adds the empty text that ends the list
}

size_t ringFrames()
{
    return static_cast<size_t>(playbackBufferMs()) * kRate / 1000;
}

}  // namespace

Stream::Stream(std::string u, DWORD f, DOWNLOADPROC* proc, void* user, const NetSettings& s, size_t initialBufferBytes)
    : Channel(Kind::Stream, f, ringFrames()), url(std::move(u)), settings(s), proc_(proc), user_(user)
{
    ConnectionEvents& events = *this;
    connection_ = std::make_unique<Connection>(url, settings, initialBufferBytes, events);
}

Stream::~Stream()
{
    shutdown();
}

void Stream::setFormat(const FormatInfo& info)
{
    format = info;
    if (info.formatName == "ogg")
        keepComments(info.comments);
    // FFmpeg reports the new comments of a Vorbis chain itself, but not those of Opus or FLAC.
    scanOggLinks_ = info.formatName == "ogg" && (info.codecId == AV_CODEC_ID_OPUS || info.codecId == AV_CODEC_ID_FLAC);
}

void Stream::stopThreads()
{
    connection_->stop();
    std::unique_ptr<Decoder> decoder;
    {
        std::lock_guard<std::mutex> lock(decoderMutex_);
        decoder.swap(decoder_);
    }
    decoder.reset();  // stops and joins
}

bool Stream::startProducing()
{
    std::lock_guard<std::mutex> lock(decoderMutex_);
    if (!decoder_) {
        decoder_ = std::make_unique<Decoder>(*this);
        decoder_->start();
    }
    return true;
}

// The decode thread starts with the first play, and opening the decoder takes a moment. A device
// started before it has sound plays a device buffer of silence, and the sound then waits behind
// that silence in the sound server's queue: the first sound came up to two device buffers late.
// BASS, too, fills a channel's buffer before it starts it. The wait is short, so that a play
// that finds no data at all (a server slower than its rate) starts as before.
void Stream::awaitSound()
{
    constexpr auto kLongest = std::chrono::milliseconds(250);
    if (ring.available() < size_t(kOutputBufferFrames) && !finished_)
        ring.waitForFrames(size_t(kOutputBufferFrames), finished_, std::chrono::steady_clock::now() + kLongest);
}

const char* Stream::tags(DWORD type)
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    switch (type) {
    case BASS_TAG_HTTP:
        return hasHttp_ ? httpTags_.c_str() : nullptr;
    case BASS_TAG_ICY:
        return hasIcy_ ? icyTags_.c_str() : nullptr;
    case BASS_TAG_META:
        if (metaVersions_.empty())
            return nullptr;
        shownTitle_ = titleKey(metaVersions_.back());
        titleShown_ = true;
        return metaVersions_.back().c_str();
    case BASS_TAG_OGG:
        return oggVersions_.empty() ? nullptr : oggVersions_.back().c_str();
    default:
        return nullptr;
    }
}

bool Stream::copyTags(DWORD type, std::string& out)
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    const std::string* text = nullptr;
    switch (type) {
    case BASS_TAG_HTTP:
        text = hasHttp_ ? &httpTags_ : nullptr;
        break;
    case BASS_TAG_ICY:
        text = hasIcy_ ? &icyTags_ : nullptr;
        break;
    case BASS_TAG_META:
        if (!metaVersions_.empty()) {
            text = &metaVersions_.back();
            shownTitle_ = titleKey(*text);
            titleShown_ = true;
        }
        break;
    case BASS_TAG_OGG:
        text = oggVersions_.empty() ? nullptr : &oggVersions_.back();
        break;
    default:
        break;
    }
    if (!text)
        return false;
    out = *text;
    return true;
}

void Stream::keepMeta(const std::string& text)
{
    metaVersions_.push_back(text);
    if (metaVersions_.size() > kKeptVersions)
        metaVersions_.pop_front();
}

void Stream::keepComments(const std::vector<std::string>& comments)
{
    comments_ = comments;
    hasComments_ = true;
    oggVersions_.push_back(joinTags(comments));
    if (oggVersions_.size() > kKeptVersions)
        oggVersions_.pop_front();
}

void Stream::onHeaders(const HeaderBlock& headers)
{
    std::vector<std::string> lines;
    for (const std::string& line : headers.lines)
        lines.push_back(toUtf8(line));
    std::string joined = joinTags(lines);
    {
        std::lock_guard<std::mutex> lock(tagMutex_);
        if (headers.icy) {
            icyTags_ = joined;
            hasIcy_ = true;
        } else {
            httpTags_ = joined;
            hasHttp_ = true;
        }
    }
    if (proc_ && (flags & BASS_STREAM_STATUS))
        proc_(joined.c_str(), 0, user_);
}

std::string Stream::titleKey(const std::string& meta)
{
    std::string title;
    return extractStreamTitle(meta, title) ? title : meta;
}

void Stream::onMetadata(uint64_t position, std::string text)
{
    std::lock_guard<std::mutex> lock(tagMutex_);
    // The first title describes the stream as it starts, so the tag shows it before anything is
    // decoded (the player reads it when its prebuffering ends). Later ones wait for their audio.
    if (metaVersions_.empty())
        keepMeta(text);
    if (pendingMeta_.size() >= kMaxPendingMeta)
        pendingMeta_.pop_front();
    pendingMeta_.push_back({position, std::move(text)});
}

void Stream::positionReached(uint64_t position)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(tagMutex_);
        while (!pendingMeta_.empty() && pendingMeta_.front().position <= position) {
            PendingMeta meta = std::move(pendingMeta_.front());
            pendingMeta_.pop_front();
            std::string key = titleKey(meta.text);
            if (!titleShown_ || key != shownTitle_) {
                shownTitle_ = key;
                titleShown_ = true;
                changed = true;
            }
            if (metaVersions_.empty() || metaVersions_.back() != meta.text)
                keepMeta(meta.text);
        }
    }
    if (changed)
        postSync(handle, BASS_SYNC_META);
    std::vector<std::vector<std::string>> links;
    {
        std::lock_guard<std::mutex> lock(tagMutex_);
        while (!pendingLinks_.empty() && pendingLinks_.front().position <= position) {
            links.push_back(std::move(pendingLinks_.front().comments));
            pendingLinks_.pop_front();
        }
    }
    if (scanOggLinks_)
        for (const auto& comments : links)
            applyComments(comments);
}

void Stream::commentsSeen(const std::vector<std::string>& comments)
{
    // FFmpeg 5.1 merges the comments of a new Opus or FLAC link into the old ones ("title" then
    // holds both titles); those streams' links are read from the bytes instead.
    if (scanOggLinks_)
        return;
    applyComments(comments);
}

void Stream::applyComments(const std::vector<std::string>& comments)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(tagMutex_);
        if (!hasComments_) {
            keepComments(comments);
        } else if (comments != comments_) {
            keepComments(comments);
            changed = true;
        }
    }
    if (changed)
        postSync(handle, BASS_SYNC_OGG_CHANGE);
}

void Stream::onData(const uint8_t* data, size_t size)
{
    std::vector<OggLinkComments> links;
    oggScanner_.feed(data, size, links);
    if (!links.empty()) {
        std::lock_guard<std::mutex> lock(tagMutex_);
        for (OggLinkComments& link : links) {
            if (pendingLinks_.size() >= kMaxPendingMeta)
                pendingLinks_.pop_front();
            pendingLinks_.push_back(std::move(link));
        }
    }
    if (proc_)
        proc_(data, static_cast<DWORD>(size), user_);
}

void Stream::onEnd()
{
    if (proc_)
        proc_(nullptr, 0, user_);
}

}  // namespace sa
