// A URL stream: its connection (network thread), its decoder (decode thread, from the first
// BASS_ChannelPlay on), its tags and the bookkeeping that turns in-band metadata into syncs.
#pragma once

#include "channel.h"
#include "config.h"
#include "connection.h"
#include "ogg_links.h"
#include "probe.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sa {

class Decoder;

class Stream : public Channel, private ConnectionEvents {
public:
    Stream(std::string url, DWORD flags, DOWNLOADPROC* proc, void* user, const NetSettings& settings,
           size_t initialBufferBytes);
    ~Stream() override;

    const std::string url;
    const NetSettings settings;
    FormatInfo format;  // set once by the creating call

    Connection& connection() { return *connection_; }
    void setFormat(const FormatInfo& info);

    // BASS_ChannelGetTags; null when the stream has no such tags.
    const char* tags(DWORD type);
    // The same text, copied under the tag lock; false when the stream has no such tags.
    bool copyTags(DWORD type, std::string& out);

    // ---- called by the decode thread
    // The decoder has reached this audio byte position: titles up to it take effect.
    void positionReached(uint64_t position);
    // Comments of the current Ogg logical stream.
    void commentsSeen(const std::vector<std::string>& comments);
    void markFinished()
    {
        finished_ = true;
        ring.wakeAll();  // a caller pulling decoded frames stops waiting
    }
    const std::atomic<bool>& finishedFlag() const { return finished_; }

    bool startProducing() override;
    void awaitSound() override;
    bool producerFinished() const override { return finished_; }
    bool holdsOnUnderrun() const override { return !settings.prebufWait; }

private:
    void stopThreads() override;

    void onHeaders(const HeaderBlock& headers) override;
    void onMetadata(uint64_t position, std::string text) override;
    void onData(const uint8_t* data, size_t size) override;
    void onEnd() override;

    void keepMeta(const std::string& text);
    static std::string titleKey(const std::string& meta);
    void keepComments(const std::vector<std::string>& comments);
    void applyComments(const std::vector<std::string>& comments);

    DOWNLOADPROC* const proc_;
    void* const user_;
    std::unique_ptr<Connection> connection_;
    std::mutex decoderMutex_;
    std::unique_ptr<Decoder> decoder_;
    std::atomic<bool> finished_{false};

    // Tags. Texts handed out stay valid while a few newer versions are kept.
    std::mutex tagMutex_;
    std::string httpTags_;
    std::string icyTags_;
    bool hasHttp_ = false;
    bool hasIcy_ = false;
    std::deque<std::string> metaVersions_;
    std::deque<std::string> oggVersions_;
    std::vector<std::string> comments_;
    bool hasComments_ = false;

    struct PendingMeta {
        uint64_t position;
        std::string text;
    };
    std::deque<PendingMeta> pendingMeta_;
    // New links of a chained Opus or FLAC stream, found in the downloaded bytes (network thread),
    // applied when the decoder reaches them.
    OggLinkScanner oggScanner_;
    std::atomic<bool> scanOggLinks_{false};
    std::deque<OggLinkComments> pendingLinks_;
    // The title the caller last got, from the META tag or with a META sync: a sync fires when the
    // title that takes effect differs from it.
    std::string shownTitle_;
    bool titleShown_ = false;
};

}  // namespace sa
