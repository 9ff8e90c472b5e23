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
    // Why the last request that could not be opened failed ("server answered 404").
    const std::string& lastFailure() const { return lastFailure_; }

private:
    const NetSettings& settings_;
    const std::atomic<bool>& abort_;
    mutable std::string lastAddress_;
    mutable std::string lastFailure_;
};

}  // namespace sa
