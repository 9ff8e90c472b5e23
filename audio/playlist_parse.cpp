// PLS and M3U reading for the library's own playlist following (BASS_CONFIG_NET_PLAYLIST).
#include "parsers.h"
#include "url_text.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sa {

namespace {

// Applied twice: to a trimmed line before it is parsed, and in isStreamUrl to the finished
// address, which can be longer than its line once the base has been put in front.
constexpr size_t kMaxLine = 8192;

// The casts matter here and below: isspace and its relatives are undefined for negative values,
// which a plain char holds for bytes from 0x80 up.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// trim does not take the UTF-8 byte order mark for a blank, so with the mark left in place the
// "[playlist]" and "#EXTM3U" tests would miss.
std::string_view skipBom(std::string_view s)
{
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB
        && static_cast<unsigned char>(s[2]) == 0xBF)
        s.remove_prefix(3);
    return s;
}

// Blanks inside an entry are allowed (servers write "my stream.mp3" as people type it; the entry
// is sent percent-encoded, see streamUrlOf); other control characters refuse it.
bool isStreamUrl(std::string_view s)
{
    if (!(startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://")))
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return s.size() <= kMaxLine;
}

// The entry as it can be requested: blanks and non-ASCII bytes percent-encoded.
std::string streamUrlOf(std::string_view entry) { return encodeUnsafeUrlBytes(entry); }

// True when s begins with a URI scheme and its ":".
bool hasScheme(std::string_view s)
{
    // "live.mp3" runs to its end without a colon and "a/b:c" stops at the slash, so both count as
    // relative. "host:8000/x" counts as having the scheme "host"; parsePlaylist then leaves it
    // unresolved and isStreamUrl refuses it.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front())))
        return false;
    for (char c : s) {
        if (c == ':')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view in)
{
    // Each pass shortens the input, moving a segment to the output or dropping dots. "/a/b/../c"
    // first gives "/a/b" with "/../c" left; the ".." cuts the output back to "/a" and leaves "/c",
    // so the result is "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../")
            in.remove_prefix(3);
        else if (in.substr(0, 2) == "./")
            in.remove_prefix(2);
        else if (in.substr(0, 3) == "/./")
            in.remove_prefix(2);
        else if (in == "/.")
            in = "/";
        else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // A ".." with no segment left to take back finds no slash and leaves the output empty,
            // so "/../../x" stays at the root as "/x".
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..")
            in = {};
        else {
            // The search starts at 1 so that a leading slash stays with its segment; from 0 it
            // would find that slash, move nothing and loop for ever.
            const size_t next = in.find('/', 1);
            out.append(in.substr(0, next));
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

// Hands f trimmed views into body, so they are valid only as long as the body's text is.
template <typename F>
void forEachLine(std::string_view body, F f)
{
    while (!body.empty()) {
        // CR and LF each end a line. CRLF therefore yields an extra empty line, which the empty
        // test below drops, and files with bare CR work too.
        size_t nl = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, nl);
        body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
        line = trim(line);
        if (!line.empty())
            f(line);
    }
}

}  // namespace

PlaylistKind detectPlaylist(std::string_view contentType, std::string_view head)
{
    // Parameters are cut off before the comparison: "Audio/X-Scpls; charset=utf-8" is compared as
    // "audio/x-scpls". A type listed here decides without a look at the body.
    std::string type(trim(contentType.substr(0, contentType.find(';'))));
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "audio/x-scpls" || type == "audio/scpls" || type == "application/pls+xml")
        return PlaylistKind::Pls;
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl"
        || type == "application/vnd.apple.mpegurl")
        return PlaylistKind::M3u;
    // The mark goes first because it stands before any blanks, and trim would stop at it.
    head = trim(skipBom(head));
    if (startsWithNoCase(head, "[playlist]"))
        return PlaylistKind::Pls;
    // A body that starts directly with an address is taken as a bare list, which M3U allows
    // without its header.
    if (startsWithNoCase(head, "#EXTM3U") || startsWithNoCase(head, "http://") || startsWithNoCase(head, "https://"))
        return PlaylistKind::M3u;
    return PlaylistKind::None;
}

std::string resolveReference(std::string_view base, std::string_view reference)
{
    // Length of the scheme's name, so that adding 3 for "://" gives the start of the authority: 7
    // for http, 8 for https.
    size_t schemeEnd = 0;
    if (startsWithNoCase(base, "http://"))
        schemeEnd = 4;
    else if (startsWithNoCase(base, "https://"))
        schemeEnd = 5;
    else
        return {};
    base = base.substr(0, base.find('#'));
    reference = reference.substr(0, reference.find('#'));
    const std::string scheme(base.substr(0, schemeEnd));
    // Such a reference brings its own host, so only the scheme comes from the base.
    if (reference.substr(0, 2) == "//")
        return scheme + ":" + std::string(reference);

    const size_t authorityStart = schemeEnd + 3;
    const size_t pathStart = std::min(base.find_first_of("/?", authorityStart), base.size());
    const std::string_view authority = base.substr(authorityStart, pathStart - authorityStart);
    const size_t queryStart = std::min(base.find('?', pathStart), base.size());
    const std::string_view basePath = base.substr(pathStart, queryStart - pathStart);
    const std::string_view baseQuery = base.substr(queryStart);  // with its "?", or empty

    const size_t refQuery = std::min(reference.find('?'), reference.size());
    const std::string_view refPath = reference.substr(0, refQuery);
    std::string path;
    std::string query(reference.substr(refQuery));
    // "?b=2" keeps the base path and replaces its query; an empty reference keeps both.
    if (refPath.empty()) {
        path = std::string(basePath);
        if (query.empty())
            query = std::string(baseQuery);
    } else if (refPath.front() == '/') {
        path = removeDotSegments(refPath);
    } else {
        // The last segment of the base path gives way to the reference: "/dir/list.pls" with
        // "../live.mp3" merges to "/dir/../live.mp3" and ends as "/live.mp3". An authority without
        // a path needs the "/" so that host and file name do not run together.
        std::string merged;
        if (basePath.empty())
            merged = "/";
        else
            merged = std::string(basePath.substr(0, basePath.rfind('/') + 1));
        merged.append(refPath);
        path = removeDotSegments(merged);
    }
    return scheme + "://" + std::string(authority) + path + query;
}

std::vector<std::string> parsePlaylist(std::string_view body, std::string_view base)
{
    // Entries without a scheme are relative to the playlist's address.
    auto absolute = [base](std::string_view entry) -> std::string {
        if (hasScheme(entry) || entry.empty())
            return std::string(entry);
        return resolveReference(base, entry);
    };
    body = skipBom(body);
    bool pls = startsWithNoCase(trim(body), "[playlist]");
    std::vector<std::pair<long, std::string>> numbered;  // PLS: FileN=url
    std::vector<std::string> urls;
    forEachLine(body, [&](std::string_view line) {
        if (line.size() > kMaxLine)
            return;
        // FileN lines are read as PLS even when the header is missing. Under a header, other keys
        // such as TitleN or Length1 are skipped.
        if (pls || startsWithNoCase(line, "file")) {
            size_t eq = line.find('=');
            if (eq == std::string_view::npos || !startsWithNoCase(line, "file"))
                return;
            std::string_view number = trim(line.substr(4, eq - 4));
            long n = 0;
            // Six digits at most keep n at 999999 or below, so the sum cannot overflow a long.
            if (number.empty() || number.size() > 6)
                return;
            for (char c : number) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return;
                n = n * 10 + (c - '0');
            }
            std::string url = absolute(trim(line.substr(eq + 1)));
            // Refused entries do not count towards the limit. It applies in text order, before the
            // sort, so a low number that comes after 64 good entries is not taken in.
            if (isStreamUrl(url) && numbered.size() < kMaxPlaylistEntries)
                numbered.emplace_back(n, streamUrlOf(url));
            return;
        }
        if (line.front() == '#')
            return;
        std::string url = absolute(line);
        if (isStreamUrl(url) && urls.size() < kMaxPlaylistEntries)
            urls.push_back(streamUrlOf(url));
    });
    // Once there is a numbered entry, plain lines gathered beside it are discarded.
    if (!numbered.empty()) {
        // Stable, so entries that share a number keep their order in the text.
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        urls.clear();
        for (auto& entry : numbered)
            urls.push_back(std::move(entry.second));
    }
    return urls;
}

}  // namespace sa
