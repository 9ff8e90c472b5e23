// libFuzzer entry over the audio library's parsers. The first byte picks the parser, the rest is
// its input. Besides crashes and sanitizer reports it checks what callers rely on: texts handed
// on are valid UTF-8 without NUL bytes, metadata blocks are whole 16-byte units, playlist entries
// are http(s) addresses without blanks, and the command-line splitter undoes the player's quoting.
#include "parsers.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        abort();
}

bool validUtf8WithoutNul(const std::string& s)
{
    // toUtf8 of valid UTF-8 must give the same text back.
    return s.find('\0') == std::string::npos && sa::toUtf8(s) == s;
}

// The player's quoting: the value in double quotes, a quote as \" with the backslashes right
// before it (and before the closing quote) doubled.
std::string quoteArg(const std::string& v)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char ch : v) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        out.append(ch == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += ch;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

class CheckingSink : public sa::MetaSink {
public:
    size_t audioBytes = 0;
    void audio(const uint8_t*, size_t size) override { audioBytes += size; }
    void metadata(const uint8_t* data, size_t size) override
    {
        require(size > 0 && size % 16 == 0 && size <= 255 * 16);
        std::string text = sa::metadataText(data, size);
        require(validUtf8WithoutNul(text));
        std::string title;
        if (sa::extractStreamTitle(text, title))
            require(title.size() <= text.size());
    }
};

void headers(std::string_view in)
{
    sa::HeaderBlock block = sa::parseHeaderBlock(in);
    require(block.status == 0 || (block.status >= 100 && block.status <= 999));
    for (const sa::HeaderField& f : block.fields)
        require(!f.name.empty());
    int64_t metaint = sa::parseMetaint(sa::headerValue(block, "icy-metaint"));
    require(metaint >= 0 && metaint <= sa::kMaxMetaint);
    int br = sa::parseBitrateKbps(sa::headerValue(block, "icy-br"));
    require(br >= 0 && br <= 100000);
    for (const std::string& line : block.lines)
        require(validUtf8WithoutNul(sa::toUtf8(line)));
}

void metadataStream(std::string_view in)
{
    if (in.size() < 2)
        return;
    // A small interval so that blocks come often; chunk sizes vary with the data.
    int64_t interval = 1 + static_cast<uint8_t>(in[0]) % 64;
    size_t chunk = 1 + static_cast<uint8_t>(in[1]) % 97;
    in.remove_prefix(2);
    sa::MetaintSplitter splitter(interval);
    CheckingSink sink;
    const auto* data = reinterpret_cast<const uint8_t*>(in.data());
    for (size_t at = 0; at < in.size(); at += chunk)
        splitter.feed(data + at, std::min(chunk, in.size() - at), sink);
    require(sink.audioBytes <= in.size());
}

void playlist(std::string_view in)
{
    size_t split = in.find('\n');
    std::string_view type = split == std::string_view::npos ? std::string_view() : in.substr(0, split);
    sa::detectPlaylist(type, in);
    std::vector<std::string> urls = sa::parsePlaylist(in);
    require(urls.size() <= sa::kMaxPlaylistEntries);
    for (const std::string& url : urls) {
        std::string scheme = url.substr(0, 8);
        for (char& c : scheme)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        require(scheme.rfind("http://", 0) == 0 || scheme == "https://");
        for (char c : url)
            require(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
    }
}

void commandLine(std::string_view in)
{
    std::vector<std::string> args;
    sa::splitCommandLine(in, args);
    // Round trip: quoting arbitrary values the player's way and splitting gives them back.
    std::vector<std::string> values;
    std::string current;
    for (char c : in) {
        if (c == '\x01') {
            values.push_back(current);
            current.clear();
        } else if (c != '\0') {
            current.push_back(c);
        }
    }
    values.push_back(current);
    std::string line = "/usr/bin//lame";
    for (const std::string& v : values)
        line += " " + quoteArg(v);
    std::vector<std::string> back;
    require(sa::splitCommandLine(line, back));
    require(back.size() == values.size() + 1);
    for (size_t i = 0; i < values.size(); ++i)
        require(back[i + 1] == values[i]);
}

void proxy(std::string_view in)
{
    sa::ProxySpec spec;
    if (sa::parseProxy(in, spec)) {
        require(!spec.hostPort.empty());
        require(spec.hostPort.find('@') == std::string::npos);
        for (char c : spec.hostPort + spec.user + spec.password)
            require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
    case 0:
        headers(in);
        break;
    case 1:
        metadataStream(in);
        break;
    case 2:
        playlist(in);
        break;
    case 3:
        commandLine(in);
        break;
    case 4:
        proxy(in);
        break;
    case 5:
        require(validUtf8WithoutNul(sa::toUtf8(in)));
        break;
    }
    return 0;
}
