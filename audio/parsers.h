// Pure parsers of the audio library: the ICY/HTTP header block, the in-band metadata that an
// "icy-metaint" stream interleaves with its audio, PLS/M3U playlists, the proxy text and the
// encoder's command line. No I/O, threads or globals, so that each can be unit-tested and fuzzed
// (audio/fuzz). Every function accepts arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sa {

// ---- text

// Valid UTF-8 is returned as it is; anything else is read as Windows-1252 (what Shoutcast servers
// send for non-ASCII titles: Latin-1 plus the typographic quotes, dashes and the euro sign at
// 0x80..0x9F) and converted. The result never contains a NUL byte.
std::string toUtf8(std::string_view bytes);

// True when s begins with prefix, ASCII letters compared without case.
bool startsWithNoCase(std::string_view s, std::string_view prefix);

// ---- HTTP and ICY headers

struct HeaderField {
    std::string name;   // lower case
    std::string value;  // surrounding blanks removed
};

struct HeaderBlock {
    std::string statusLine;  // "ICY 200 OK", "HTTP/1.0 200 OK", empty when missing
    int status = 0;          // 0 when the status line is missing or malformed
    bool icy = false;        // the status line starts with "ICY"
    std::vector<std::string> lines;  // every line without CR/LF, status line first
    std::vector<HeaderField> fields;
};

// Status code of "HTTP/x.y NNN ..." or "ICY NNN ...", 0 for anything else.
int parseStatusCode(std::string_view statusLine);

// "Name: value" (tinyproxy writes "name: value", Shoutcast "icy-name:value").
bool splitHeaderLine(std::string_view line, HeaderField& field);

// A raw header block: lines separated by CRLF or LF, ended by an empty line or the end of text.
HeaderBlock parseHeaderBlock(std::string_view block);

// Value of the first field with that (lower case) name, or empty.
std::string headerValue(const HeaderBlock& block, std::string_view name);

// Largest metadata interval accepted; beyond it the stream is played without in-band titles.
constexpr int64_t kMaxMetaint = 16 * 1024 * 1024;

// "icy-metaint" value: 1..kMaxMetaint, or 0 when it is missing, zero, not a number or too large.
int64_t parseMetaint(std::string_view value);

// "icy-br" value in kbit/s ("128", "128,128" of some servers): 1..100000, else 0.
int parseBitrateKbps(std::string_view value);

// ---- in-band metadata

// Receives what the splitter separates. audio() gets the stream's audio bytes, metadata() each
// complete metadata block (without its length byte, at most 255*16 bytes).
class MetaSink {
public:
    virtual ~MetaSink() = default;
    virtual void audio(const uint8_t* data, size_t size) = 0;
    virtual void metadata(const uint8_t* data, size_t size) = 0;
};

// Splits an "icy-metaint" byte stream: every `interval` audio bytes a length byte L follows, then
// L*16 bytes of metadata. Interval 0 passes every byte through as audio. Keeps its state across
// calls, so the input may be cut anywhere; a block cut off by the end of the stream is dropped.
class MetaintSplitter {
public:
    explicit MetaintSplitter(int64_t interval = 0);
    void feed(const uint8_t* data, size_t size, MetaSink& sink);
    int64_t interval() const { return interval_; }

private:
    enum class State { Audio, Length, Block };
    int64_t interval_;
    int64_t untilBlock_;
    State state_ = State::Audio;
    size_t blockSize_ = 0;
    std::string block_;
};

// Text of a metadata block: up to the first NUL byte (blocks are NUL padded), as UTF-8.
std::string metadataText(const uint8_t* block, size_t size);

// The title of "StreamTitle='...';...": the text between "StreamTitle='" and the next quote that is
// followed by ";" (a ";" alone belongs to the title, as in "AC;DC"), else up to the last quote, else
// to the end. The player's display parses the same way. False when there is no StreamTitle.
bool extractStreamTitle(std::string_view meta, std::string& title);

// ---- playlists

enum class PlaylistKind { None, Pls, M3u };

// Decides from the Content-Type and the first bytes of a body whether it is a playlist.
PlaylistKind detectPlaylist(std::string_view contentType, std::string_view head);

// The http:// and https:// entries of a PLS or M3U text, in playlist order (PLS by FileN number),
// at most kMaxPlaylistEntries. An entry written relative to the playlist ("live.mp3",
// "/stream", "//host/x") is resolved against `base`, the playlist's own http(s) address; without
// one it is left out, as are other schemes.
constexpr size_t kMaxPlaylistEntries = 64;
std::vector<std::string> parsePlaylist(std::string_view body, std::string_view base = {});

// A URI reference made absolute against an absolute http(s) base (RFC 3986, section 5.2).
// Empty when the base is not an absolute http(s) address.
std::string resolveReference(std::string_view base, std::string_view reference);

// ---- proxy

struct ProxySpec {
    std::string hostPort;  // "host:port"
    std::string user;
    std::string password;
    bool hasUser = false;
    bool socks5 = false;   // "socks5://" in front: a SOCKS5 proxy, else an HTTP one
};

// "user:password@host:port", "user@host:port" or "host:port" (an "http://" prefix is allowed;
// "socks5://" in front names a SOCKS5 proxy).
// False for empty text, control characters or a missing host.
bool parseProxy(std::string_view text, ProxySpec& proxy);

// ---- command line

// Splits a command line the way the player quotes it (the Windows convention): blanks separate
// arguments; "..." groups; inside or outside quotes 2n backslashes before a quote give n
// backslashes and the quote delimits, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; "" inside quotes is a literal quote. False when there is no argument.
bool splitCommandLine(std::string_view line, std::vector<std::string>& args);

}  // namespace sa
