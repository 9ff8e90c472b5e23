/*
 * Trims and escapes an address byte by byte, and separately tests an address for a web scheme
 * without changing it.
 */
#include "url_text.h"

#include <strings.h>

namespace sa {

std::string encodeUnsafeUrlBytes(std::string_view url)
{
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t'))
        url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t'))
        url.remove_suffix(1);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        // Where char is signed, a UTF-8 byte would be negative and index outside hex; 0xC3 must
        // give "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

bool isHttpUrl(std::string_view url)
{
    const auto startsWith = [url](std::string_view prefix) {
        return url.size() > prefix.size() && strncasecmp(url.data(), prefix.data(), prefix.size()) == 0;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace sa
