// PLS and M3U reading for the library's own playlist following (BASS_CONFIG_NET_PLAYLIST).
#include "parsers.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace sa {

namespace {

constexpr size_t kMaxLine = 8192;

std::string_view trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::string_view skipBom(std::string_view s)
{
    if (s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB
        && static_cast<unsigned char>(s[2]) == 0xBF)
        s.remove_prefix(3);
    return s;
}

bool isStreamUrl(std::string_view s)
{
    if (!(startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://")))
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    return s.size() <= kMaxLine;
}

template <typename F>
void forEachLine(std::string_view body, F f)
{
    while (!body.empty()) {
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
    std::string type(trim(contentType.substr(0, contentType.find(';'))));
    for (char& c : type)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (type == "audio/x-scpls" || type == "audio/scpls" || type == "application/pls+xml")
        return PlaylistKind::Pls;
    if (type == "audio/x-mpegurl" || type == "audio/mpegurl" || type == "application/x-mpegurl"
        || type == "application/vnd.apple.mpegurl")
        return PlaylistKind::M3u;
    head = trim(skipBom(head));
    if (startsWithNoCase(head, "[playlist]"))
        return PlaylistKind::Pls;
    if (startsWithNoCase(head, "#EXTM3U") || startsWithNoCase(head, "http://") || startsWithNoCase(head, "https://"))
        return PlaylistKind::M3u;
    return PlaylistKind::None;
}

std::vector<std::string> parsePlaylist(std::string_view body)
{
    body = skipBom(body);
    bool pls = startsWithNoCase(trim(body), "[playlist]");
    std::vector<std::pair<long, std::string>> numbered;  // PLS: FileN=url
    std::vector<std::string> urls;
    forEachLine(body, [&](std::string_view line) {
        if (line.size() > kMaxLine)
            return;
        if (pls || startsWithNoCase(line, "file")) {
            size_t eq = line.find('=');
            if (eq == std::string_view::npos || !startsWithNoCase(line, "file"))
                return;
            std::string_view number = trim(line.substr(4, eq - 4));
            long n = 0;
            if (number.empty() || number.size() > 6)
                return;
            for (char c : number) {
                if (!std::isdigit(static_cast<unsigned char>(c)))
                    return;
                n = n * 10 + (c - '0');
            }
            std::string_view url = trim(line.substr(eq + 1));
            if (isStreamUrl(url) && numbered.size() < kMaxPlaylistEntries)
                numbered.emplace_back(n, std::string(url));
            return;
        }
        if (line.front() == '#')
            return;
        if (isStreamUrl(line) && urls.size() < kMaxPlaylistEntries)
            urls.emplace_back(line);
    });
    if (!numbered.empty()) {
        std::stable_sort(numbered.begin(), numbered.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        urls.clear();
        for (auto& entry : numbered)
            urls.push_back(std::move(entry.second));
    }
    return urls;
}

}  // namespace sa
