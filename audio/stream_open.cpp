// BASS_StreamCreateURL: connects, reads the headers, follows playlists and detects the format
// before it returns, so the caller gets a handle to a stream that can play, or an error code.
#include "connection.h"
#include "errors.h"
#include "library.h"
#include "log.h"
#include "parsers.h"
#include "probe.h"
#include "stream.h"

#include <cstring>
#include <strings.h>

namespace sa {

namespace {

constexpr size_t kProbeLimit = 64 * 1024;
constexpr size_t kFirstProbe = 8 * 1024;
constexpr size_t kPlaylistLimit = 64 * 1024;
constexpr int kMaxPlaylistDepth = 3;

int waitError(Connection& connection, Connection::Wait wait)
{
    switch (wait) {
    case Connection::Wait::Failed:
        return connection.errorCode();
    case Connection::Wait::TimedOut:
        logLine("no answer within the network time-out");
        return BASS_ERROR_TIMEOUT;
    case Connection::Wait::Stopped:
        return BASS_ERROR_UNKNOWN;
    default:
        return 0;
    }
}

int64_t bufferBytes(const NetSettings& settings, const HeaderBlock& headers, const FormatInfo& format)
{
    int64_t bitsPerSecond = 128000;
    if (int kbps = parseBitrateKbps(headerValue(headers, "icy-br")))
        bitsPerSecond = int64_t(kbps) * 1000;
    else if (format.bitRate > 0 && format.bitRate <= 100000000)
        bitsPerSecond = format.bitRate;
    return std::max<int64_t>(int64_t(settings.bufferMs) * bitsPerSecond / 8000, 4096);
}

int openUrl(const std::string& url, DWORD flags, DOWNLOADPROC* proc, void* user, const NetSettings& settings,
            int depth, std::shared_ptr<Stream>& result);

int followPlaylist(Connection& connection, DWORD flags, DOWNLOADPROC* proc, void* user,
                   const NetSettings& settings, int depth, std::shared_ptr<Stream>& result)
{
    if (depth >= kMaxPlaylistDepth) {
        logLine("playlists nested too deep; refused");
        return BASS_ERROR_FILEFORM;
    }
    Connection::Wait wait = connection.waitForEndOrSize(kPlaylistLimit);
    if (int error = waitError(connection, wait))
        return error;
    std::vector<uint8_t> body = connection.peek(kPlaylistLimit);
    connection.stop();
    std::vector<std::string> urls = parsePlaylist(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (urls.empty()) {
        logLine("the playlist holds no stream address");
        return BASS_ERROR_FILEFORM;
    }
    int error = BASS_ERROR_FILEFORM;
    for (const std::string& entry : urls) {
        error = openUrl(entry, flags, proc, user, settings, depth + 1, result);
        if (error == 0)
            return 0;
    }
    return error;
}

int openUrl(const std::string& url, DWORD flags, DOWNLOADPROC* proc, void* user, const NetSettings& settings,
            int depth, std::shared_ptr<Stream>& result)
{
    auto stream = std::make_shared<Stream>(url, flags, proc, user, settings, kProbeLimit);
    Connection& connection = stream->connection();
    connection.start();

    Connection::Wait wait = connection.waitForData(1);
    if (int error = waitError(connection, wait))
        return error;
    HeaderBlock headers = connection.headers();
    if (settings.playlist) {
        std::vector<uint8_t> head = connection.peek(512);
        PlaylistKind kind = detectPlaylist(headerValue(headers, "content-type"),
                                           std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
        if (kind != PlaylistKind::None)
            return followPlaylist(connection, flags, proc, user, settings, depth, result);
    }

    FormatInfo format;
    size_t wanted = kFirstProbe;
    for (;;) {
        wait = connection.waitForData(wanted);
        if (int error = waitError(connection, wait))
            return error;
        std::vector<uint8_t> bytes = connection.peek(kProbeLimit);
        bool complete = wait == Connection::Wait::Ended || bytes.size() >= kProbeLimit;
        ProbeResult probe = probeFormat(bytes, complete, headerValue(headers, "content-type"), format);
        if (probe == ProbeResult::Found)
            break;
        if (probe == ProbeResult::NotAudio || complete) {
            logLine("no supported audio format in the answer (%zu bytes, type \"%.60s\")", bytes.size(),
                    headerValue(headers, "content-type").c_str());
            return BASS_ERROR_FILEFORM;
        }
        wanted = std::min(std::max(bytes.size() * 2, wanted + 4096), kProbeLimit);
    }
    if (!decoderAvailable(format.codecId)) {
        logLine("no decoder for %s%s", format.codecName.c_str(),
                needsAacPlugin(format.codecId) ? " (the AAC plug-in is not loaded)" : "");
        return BASS_ERROR_CODEC;
    }
    stream->setFormat(format);
    connection.setCapacity(static_cast<size_t>(bufferBytes(settings, headers, format)));
    result = std::move(stream);
    return 0;
}

bool acceptableUrl(const char* url)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F)
            return false;
    return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

}  // namespace

}  // namespace sa

using namespace sa;

extern "C" HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user)
{
    if (!libraryInitialized())
        return fail<HSTREAM>(BASS_ERROR_INIT, 0);
    if (!url || (flags & BASS_UNICODE)) {
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    }
    if (!acceptableUrl(url)) {
        logLine("only http:// and https:// addresses without blanks can be opened");
        return fail<HSTREAM>(BASS_ERROR_ILLPARAM, 0);
    }
    if (offset)
        logLine("a download offset is not supported; the stream starts at its beginning");
    NetSettings settings = netSettings();
    std::shared_ptr<Stream> stream;
    int error = openUrl(url, flags, proc, user, settings, 0, stream);
    if (error)
        return fail<HSTREAM>(error, 0);
    HSTREAM handle = registerChannel(stream);
    if (!handle) {
        stream->shutdown();
        return 0;  // error set by registerChannel
    }
    return succeed(handle);
}
