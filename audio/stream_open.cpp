// BASS_StreamCreateURL: connects, reads the headers, follows playlists and detects the format
// before it returns, so the caller gets a handle to a stream that can play, or an error code. The
// player waits on this call in a worker thread, so it is bounded however slowly a server answers,
// and BASS_StreamCreateURLAbortable lets the player's Cancel and quit end it early.
#include "connection.h"
#include "errors.h"
#include "hls_reader.h"
#include "library.h"
#include "log.h"
#include "parsers.h"
#include "probe.h"
#include "stream.h"
#include "url_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace sa {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kProbeLimit = 64 * 1024;
constexpr size_t kFirstProbe = 8 * 1024;
constexpr size_t kPlaylistLimit = 64 * 1024;
constexpr int kMaxPlaylistDepth = 3;
// Dead entries are tried one after the other; nested playlists multiply them (64 entries three
// levels deep would be 262144 attempts inside one call).
constexpr int kMaxPlaylistEntries = 10;
// 16 kbit/s, the slowest rate stations stream at. An address gets the network time-out for its
// connection and headers, plus the time the bytes the format probe wants take at this rate: with
// the usual 3000 ms time-out a server that trickles fails after 7 s, one that sends its first
// 8 KB at once is not held up at all.
constexpr int64_t kFloorBytesPerSecond = 2 * 1024;

// What one creating call shares across the playlists it follows.
struct Creation {
    DWORD flags;
    DOWNLOADPROC* proc;
    void* user;
    NetSettings settings;
    const std::atomic<bool>* abort;
    int entriesTried = 0;
    bool entriesCapped = false;
    // Why the last address failed, for the listener; empty: the error code's own text.
    std::string reason;

    bool aborted() const { return abort && *abort; }
    int failWith(int error, std::string why)
    {
        reason = std::move(why);
        return error;
    }
};

// The limits of the waits for one address; the deadlines count from its connection's start.
class Attempt {
public:
    explicit Attempt(const Creation& creation)
        : started_(Clock::now()),
          answerBy_(started_ + std::chrono::milliseconds(creation.settings.timeoutMs)),
          abort_(creation.abort)
    {
    }
    // Connected and the headers in, plus `bytes` at the floor rate.
    Connection::WaitLimits limits(size_t bytes) const
    {
        const auto probeTime = std::chrono::milliseconds(int64_t(bytes) * 1000 / kFloorBytesPerSecond);
        return {answerBy_ + probeTime, abort_};
    }
    long long elapsedMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    }

private:
    Clock::time_point started_;
    Clock::time_point answerBy_;
    const std::atomic<bool>* abort_;
};

// `what` names what was awaited, for the log line of an overdue wait; `reason` gets the failure's
// text for the listener.
int waitError(Connection& connection, Connection::Wait wait, const Attempt& attempt, const char* what,
              std::string& reason)
{
    switch (wait) {
    case Connection::Wait::Failed:
        reason = connection.errorText();
        return connection.errorCode();
    case Connection::Wait::TimedOut:
        logLine("no answer within the network time-out");
        reason = "timed out";
        return BASS_ERROR_TIMEOUT;
    case Connection::Wait::Overdue:
        logLine("%s took longer than %lld ms (%llu bytes of audio came); gave up", what, attempt.elapsedMs(),
                static_cast<unsigned long long>(connection.downloaded()));
        reason = "timed out";
        return BASS_ERROR_TIMEOUT;
    case Connection::Wait::Aborted:
        return BASS_ERROR_ABORTED;
    case Connection::Wait::Stopped:
        return BASS_ERROR_UNKNOWN;
    default:
        return 0;
    }
}

}  // namespace

int64_t downloadBufferBytes(int bufferMs, int headerKbps, int64_t probedBitsPerSecond)
{
    const int64_t header = int64_t(headerKbps) * 1000;
    const int64_t probed = probedBitsPerSecond > 0 && probedBitsPerSecond <= 100000000 ? probedBitsPerSecond : 0;
    int64_t bitsPerSecond = 128000;
    if (header > 0 && probed > 0) {
        // A server sending bit/s ("icy-br: 64000") or a wrong rate would have the player fill and
        // wait for a buffer many times too large: the decoder's own rate settles a wide gap.
        const bool agree = header <= 2 * probed && probed <= 2 * header;
        bitsPerSecond = agree ? header : probed;
    } else if (header > 0) {
        bitsPerSecond = header;
    } else if (probed > 0) {
        bitsPerSecond = probed;
    }
    return std::clamp<int64_t>(int64_t(bufferMs) * bitsPerSecond / 8000, kMinDownloadBuffer, kMaxDownloadBuffer);
}

namespace {

int openUrl(const std::string& url, Creation& creation, int depth, std::shared_ptr<Stream>& result,
            bool hls = false);

int followPlaylist(Connection& connection, const Attempt& attempt, Creation& creation, int depth,
                   std::shared_ptr<Stream>& result)
{
    if (depth >= kMaxPlaylistDepth) {
        logLine("playlists nested too deep; refused");
        return creation.failWith(BASS_ERROR_FILEFORM, "playlists nested too deep");
    }
    // A playlist is small and comes at once; it gets the time of the first probe.
    Connection::Wait wait = connection.waitForEndOrSize(kPlaylistLimit, attempt.limits(kFirstProbe));
    if (int error = waitError(connection, wait, attempt, "the playlist", creation.reason))
        return error;
    std::vector<uint8_t> body = connection.peek(kPlaylistLimit);
    connection.stop();
    // Entries may be written relative to the playlist's own address.
    std::vector<std::string> urls =
        parsePlaylist(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), connection.url());
    if (urls.empty()) {
        logLine("the playlist holds no stream address");
        return creation.failWith(BASS_ERROR_FILEFORM, "the playlist holds no stream address");
    }
    int error = BASS_ERROR_FILEFORM;
    for (const std::string& entry : urls) {
        if (creation.entriesTried >= kMaxPlaylistEntries) {
            if (!creation.entriesCapped)
                logLine("%d playlist entries tried without a stream; the others are skipped", kMaxPlaylistEntries);
            creation.entriesCapped = true;
            break;
        }
        ++creation.entriesTried;
        error = openUrl(entry, creation, depth + 1, result);
        if (error == 0 || error == BASS_ERROR_ABORTED)
            break;
    }
    return error;
}

// `hls`: the address is known to be an HLS playlist (by its name or by an earlier answer).
int openUrl(const std::string& url, Creation& creation, int depth, std::shared_ptr<Stream>& result, bool hls)
{
    if (creation.aborted())
        return BASS_ERROR_ABORTED;
    creation.reason.clear();
    const NetSettings& settings = creation.settings;
    auto stream = std::make_shared<Stream>(url, creation.flags, creation.proc, creation.user, settings, kProbeLimit);
    Connection& connection = stream->connection();
    const Attempt attempt(creation);
    if (hls || looksLikeHlsAddress(url))
        connection.useHls();
    connection.start();

    Connection::Wait wait = connection.waitForData(1, attempt.limits(0));
    if (int error = waitError(connection, wait, attempt, "the server's headers", creation.reason))
        return error;
    HeaderBlock headers = connection.headers();
    if (!connection.isHls()) {
        // An HLS playlist under an address that does not say so: opened again as HLS.
        std::vector<uint8_t> head = connection.peek(512);
        if (looksLikeHlsAnswer(headerValue(headers, "content-type"),
                               std::string_view(reinterpret_cast<const char*>(head.data()), head.size()))) {
            connection.stop();
            return openUrl(url, creation, depth, result, true);
        }
    }
    if (settings.playlist) {
        std::vector<uint8_t> head = connection.peek(512);
        PlaylistKind kind = detectPlaylist(headerValue(headers, "content-type"),
                                           std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
        if (kind != PlaylistKind::None)
            return followPlaylist(connection, attempt, creation, depth, result);
    }

    FormatInfo format;
    size_t wanted = kFirstProbe;
    for (;;) {
        wait = connection.waitForData(wanted, attempt.limits(wanted));
        if (int error = waitError(connection, wait, attempt, "the audio needed to recognise the format",
                                  creation.reason))
            return error;
        std::vector<uint8_t> bytes = connection.peek(kProbeLimit);
        bool complete = wait == Connection::Wait::Ended || bytes.size() >= kProbeLimit;
        ProbeResult probe = probeFormat(bytes, complete, headerValue(headers, "content-type"), format, creation.abort);
        if (probe == ProbeResult::Found)
            break;
        if (probe == ProbeResult::NotAudio || complete) {
            logLine("no supported audio format in the answer (%zu bytes, type \"%.60s\")", bytes.size(),
                    headerValue(headers, "content-type").c_str());
            return creation.failWith(BASS_ERROR_FILEFORM, "not an audio stream");
        }
        wanted = std::min(std::max(bytes.size() * 2, wanted + 4096), kProbeLimit);
    }
    if (!decoderAvailable(format.codecId)) {
        logLine("no decoder for %s%s", format.codecName.c_str(),
                needsAacPlugin(format.codecId) ? " (the AAC plug-in is not loaded)" : "");
        return creation.failWith(BASS_ERROR_CODEC, "no decoder for " + format.codecName);
    }
    stream->setFormat(format);
    connection.setCapacity(static_cast<size_t>(
        downloadBufferBytes(settings.bufferMs, parseBitrateKbps(headerValue(headers, "icy-br")), format.bitRate)));
    result = std::move(stream);
    return 0;
}

}  // namespace

}  // namespace sa

using namespace sa;

HSTREAM BASS_StreamCreateURLAbortable(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user,
                                      const std::atomic<bool>* abort)
{
    if (!libraryInitialized())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (!url || (flags & BASS_UNICODE)) {
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    }
    // An address with blanks or non-ASCII characters is sent percent-encoded, as a browser does.
    const std::string address = encodeUnsafeUrlBytes(url);
    if (!isHttpUrl(address)) {
        logLine("only http:// and https:// addresses can be opened");
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    }
    if (offset)
        logLine("a download offset is not supported; the stream starts at its beginning");
    Creation creation{flags, proc, user, netSettings(), abort, 0, false, {}};
    std::shared_ptr<Stream> stream;
    int error = openUrl(address, creation, 0, stream);
    // A stream the caller no longer wants is not handed out, even when it was ready just now.
    if (!error && creation.aborted())
        error = BASS_ERROR_ABORTED;
    if (error == BASS_ERROR_ABORTED)
        logLine("opening a stream was aborted by the caller");
    if (error) {
        setError(error);
        if (error != BASS_ERROR_ABORTED)
            setErrorText(creation.reason);
        return 0;
    }
    HSTREAM handle = registerChannel(stream);
    if (!handle) {
        stream->shutdown();
        return 0;  // error set by registerChannel
    }
    return succeed(handle);
}

extern "C" HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    return BASS_StreamCreateURLAbortable(url, offset, flags, proc, user, nullptr);
}
