// Every request of the HLS reader (the playlists, the segments and the keys of encrypted ones) goes
// through libcurl like the library's other downloads: the proxy, the user agent and the
// authorities of the library's settings, certificates verified, redirects bounded and never from
// https to http. FFmpeg's own HTTP verifies no certificate by default and passes few options on
// to the requests a playlist makes, so the reader's FFmpeg context opens nothing by itself.
#pragma once

#include "config.h"

#include <atomic>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace sa {

class HlsFetch {
public:
    // `abort` ends every wait at once. Both must outlive the contexts that use this.
    HlsFetch(const NetSettings& settings, const std::atomic<bool>& abort);

    // Makes `context` fetch through this for every address it opens.
    void install(AVFormatContext* context);

    // Opens `url` for reading (with "crypto+" before it: AES-128 decrypted with the hex `key` and
    // `iv`). 0, or an AVERROR. `offset` and `endOffset` (-1: none) ask for a byte range.
    int open(AVIOContext** pb, const std::string& url, int64_t offset = -1, int64_t endOffset = -1,
             const std::string& key = {}, const std::string& iv = {}) const;
    static void close(AVIOContext** pb);

    // The address of the last answer opened, after its redirects.
    const std::string& lastAddress() const { return lastAddress_; }
    // Why the last request failed ("server answered 404", "the playlist is larger than 1 MiB").
    const std::string& lastFailure() const { return outcome_.lastFailure; }
    // A playlist was cut off at its size or time cap (`cutOffError()`: the AVERROR it ended
    // with). FFmpeg takes a cut playlist for a whole one, so from then on every open is refused
    // and the reader's interrupt callback ends the demuxer's waits.
    bool cutOff() const { return outcome_.cutOffError != 0; }
    int cutOffError() const { return outcome_.cutOffError; }

    // What the transfers of this fetcher report back.
    struct Outcome {
        std::string lastFailure;
        int cutOffError = 0;
    };

private:
    const NetSettings& settings_;
    const std::atomic<bool>& abort_;
    mutable std::string lastAddress_;
    mutable Outcome outcome_;
};

}  // namespace sa
