// The network thread of an HLS stream: FFmpeg's HLS demuxer fetches the playlist and its
// segments; the audio frames it gives go into the download buffer as the bytes of an ADTS or
// MPEG audio stream, so the decoder, the buffer bar and the syncs work as for any other stream.
// The stream ends (and the player restarts it as any other) when the playlist ends.
#include "connection.h"

#include "hls_reader.h"
#include "log.h"

namespace sa {

void Connection::endWith(int error, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error && !error_) {
            error_ = error;
            errorText_ = text;
        }
        headersDone_ = true;
        ended_ = true;
    }
    changed_.notify_all();
    events_.onEnd();
}

void Connection::runHls()
{
    HlsReader reader(url_, settings_, abort_);
    if (int error = reader.open()) {
        endWith(abort_ ? 0 : error, reader.failureText());
        return;
    }
    // What a plain audio stream's server would have said.
    HeaderBlock headers = parseHeaderBlock("HTTP/1.1 200 OK\r\nContent-Type: " + reader.contentType() + "\r\n\r\n");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        headers_ = headers;
        headersDone_ = true;
        lastProgress_ = std::chrono::steady_clock::now();
    }
    headersSeen_ = true;
    changed_.notify_all();
    events_.onHeaders(headers);

    std::vector<uint8_t> frame;
    for (;;) {
        const int got = reader.next(frame);
        if (got <= 0) {
            if (got == 0)
                logLine("the HLS playlist ended");
            break;
        }
        if (!pushAudio(frame.data(), frame.size()))
            break;
        audioPosition_ += frame.size();
        events_.onData(frame.data(), frame.size());
    }
    endWith(0);
}

}  // namespace sa
