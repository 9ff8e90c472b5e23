// Parsers of what a radio server sends around the audio: header lines, icy-metaint blocks,
// titles and the proxy text. See parsers.h.
#include "parsers.h"

#include <algorithm>
#include <cctype>

namespace sa {

namespace {

bool isBlank(char c)
{
    // CR and LF are not blanks here, so a stray one between a status line's fields makes it fail;
    // trim strips them itself.
    return c == ' ' || c == '\t';
}

// Returns a view into the caller's bytes, which must outlive it; text of nothing but blanks gives
// an empty view.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not valid.
size_t utf8SequenceLength(std::string_view s, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    size_t len;
    uint32_t cp;
    // The lead byte's high bits give the length and its low bits start the code point. A lone
    // continuation byte (0x80..0xBF) or 0xF8 and above matches no case.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not valid; this also keeps the reads of byte(i
    // + k) below inside the view.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. A longer form than
    // needed is refused, such as C0 80, which decodes to 0, as are surrogates and values past
    // 0x10FFFF.
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    // tolower is undefined for negative values, which a plain char above 0x7F can be, hence the
    // casts.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Windows-1252 at 0x80..0x9F, where Latin-1 has invisible control characters; the five bytes
// that Windows-1252 leaves undefined keep their Latin-1 meaning, as Windows itself decodes them.
static uint32_t windows1252(unsigned char c)
{
    static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return c >= 0x80 && c <= 0x9F ? high[c - 0x80] : c;
}

// Writes three bytes at most, so cp must not exceed 0xFFFF; windows1252 yields nothing above
// 0x2122. For 0xE9 it writes C3 (0xC0 | 3) and A9 (0x80 | 0x29).
static void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The encoding is decided for the whole text: a single invalid sequence makes every byte from 0x80
// up count as Windows-1252, even those that would form valid UTF-8 elsewhere in it.
std::string toUtf8(std::string_view bytes)
{
    bool valid = true;
    for (size_t i = 0; i < bytes.size();) {
        size_t len = utf8SequenceLength(bytes, i);
        if (len == 0) {
            valid = false;
            break;
        }
        i += len;
    }
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        // NUL is valid UTF-8 and passes the check above, so it is dropped here in both encodings.
        if (c == 0)
            continue;
        if (valid || c < 0x80)
            out.push_back(ch);
        else
            appendUtf8(out, windows1252(c));
    }
    return out;
}

// "HTTP/1.1 404 Not Found" gives 404 and "ICY 200 OK" gives 200, where the version loop stops at
// once on the blank. 0 means the line is no status line.
int parseStatusCode(std::string_view line)
{
    std::string_view rest;
    if (startsWithNoCase(line, "HTTP/"))
        rest = line.substr(5);
    else if (startsWithNoCase(line, "ICY"))
        rest = line.substr(3);
    else
        return 0;
    // Skip the version ("1.1"), then blanks, then exactly three digits.
    while (!rest.empty() && !isBlank(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    if (rest.size() < 3)
        return 0;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return 0;
        code = code * 10 + (rest[i] - '0');
    }
    // A longer number or a letter right after the third digit is refused: "HTTP/1.1 2000" gives 0,
    // not 200.
    if (rest.size() > 3 && !isBlank(rest[3]))
        return 0;
    return code >= 100 ? code : 0;
}

bool splitHeaderLine(std::string_view line, HeaderField& field)
{
    // Only the first colon splits, so "Host: a:80" becomes "host" and "a:80". On false, `field` is
    // left as it was.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view name = trim(line.substr(0, colon));
    if (name.empty())
        return false;
    field.name.assign(name.begin(), name.end());
    for (char& c : field.name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = trim(line.substr(colon + 1));
    field.value.assign(value.begin(), value.end());
    return true;
}

HeaderBlock parseHeaderBlock(std::string_view block)
{
    HeaderBlock out;
    bool first = true;
    while (!block.empty()) {
        size_t nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        // Without a newline the line is all that remains, and the emptied block ends the loop
        // after it.
        block = nl == std::string_view::npos ? std::string_view() : block.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        // Only the first line may be a status line. If it is not one, it falls through and is kept
        // as an ordinary header line, with status 0.
        if (first) {
            first = false;
            out.status = parseStatusCode(line);
            if (out.status) {
                out.statusLine.assign(line.begin(), line.end());
                out.icy = startsWithNoCase(line, "ICY");
                out.lines.push_back(out.statusLine);
                continue;
            }
        }
        // A line that does not split into name and value is still kept in `lines`, but gets no
        // entry in `fields`.
        out.lines.emplace_back(line.begin(), line.end());
        HeaderField field;
        if (splitHeaderLine(line, field))
            out.fields.push_back(std::move(field));
    }
    return out;
}

// `name` must be lower case, as splitHeaderLine stores names. The first of repeated headers wins,
// and a missing header looks the same as an empty one.
std::string headerValue(const HeaderBlock& block, std::string_view name)
{
    for (const HeaderField& f : block.fields)
        if (f.name == name)
            return f.value;
    return std::string();
}

int64_t parseMetaint(std::string_view value)
{
    value = trim(value);
    // Twelve digits at most keep n far below the int64_t limit, so the loop cannot overflow.
    if (value.empty() || value.size() > 12)
        return 0;
    int64_t n = 0;
    for (char c : value) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
        n = n * 10 + (c - '0');
    }
    // 0 makes MetaintSplitter treat the whole stream as audio.
    return n >= 1 && n <= kMaxMetaint ? n : 0;
}

int parseBitrateKbps(std::string_view value)
{
    value = trim(value);
    int64_t n = 0;
    size_t digits = 0;
    // Stops after seven digits; an eighth then fails the check below, as it is neither a comma nor
    // a blank.
    while (digits < value.size() && digits < 7 && std::isdigit(static_cast<unsigned char>(value[digits]))) {
        n = n * 10 + (value[digits] - '0');
        ++digits;
    }
    // "128,128" and "128 kbps" give 128, while "128kbps" gives 0.
    if (digits == 0 || (digits < value.size() && value[digits] != ',' && !isBlank(value[digits])))
        return 0;
    return n >= 1 && n <= 100000 ? static_cast<int>(n) : 0;
}

// Members are initialised in the order of their declaration, so interval_ must stay declared
// before untilBlock_.
MetaintSplitter::MetaintSplitter(int64_t interval)
    : interval_(interval > 0 ? interval : 0), untilBlock_(interval_)
{
}

// State lasts between calls, so data may be split anywhere. With an interval of 8, ten bytes give
// eight of audio, a length byte and the first byte of the block; the next call goes on from there.
void MetaintSplitter::feed(const uint8_t* data, size_t size, MetaSink& sink)
{
    if (interval_ == 0) {
        if (size)
            sink.audio(data, size);
        return;
    }
    while (size > 0) {
        switch (state_) {
        case State::Audio: {
            // untilBlock_ is above zero in this state, so the sink gets no empty run and the loop
            // advances.
            size_t n = static_cast<size_t>(std::min<int64_t>(untilBlock_, static_cast<int64_t>(size)));
            sink.audio(data, n);
            data += n;
            size -= n;
            untilBlock_ -= static_cast<int64_t>(n);
            if (untilBlock_ == 0)
                state_ = State::Length;
            break;
        }
        case State::Length:
            // The length byte counts units of 16 bytes, so a block holds at most 255 * 16 = 4080.
            blockSize_ = static_cast<size_t>(*data) * 16;
            ++data;
            --size;
            block_.clear();
            if (blockSize_ == 0) {  // "title unchanged" in Shoutcast's way
                state_ = State::Audio;
                untilBlock_ = interval_;
            } else {
                state_ = State::Block;
            }
            break;
        case State::Block: {
            size_t n = std::min(blockSize_ - block_.size(), size);
            block_.append(reinterpret_cast<const char*>(data), n);
            data += n;
            size -= n;
            if (block_.size() == blockSize_) {
                // The pointer leads into block_, which is cleared at the next length byte; the
                // sink must copy what it wants to keep.
                sink.metadata(reinterpret_cast<const uint8_t*>(block_.data()), block_.size());
                state_ = State::Audio;
                untilBlock_ = interval_;
            }
            break;
        }
        }
    }
}

std::string metadataText(const uint8_t* block, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(block), size);
    // Cut before the conversion, so that bytes after the first NUL cannot change which encoding
    // toUtf8 picks.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    return toUtf8(text);
}

bool extractStreamTitle(std::string_view meta, std::string& title)
{
    static constexpr std::string_view key = "StreamTitle='";
    size_t start = meta.find(key);
    if (start == std::string_view::npos)
        return false;
    std::string_view rest = meta.substr(start + key.size());
    // The search starts at the opening quote: "StreamTitle=';" is an empty title.
    size_t end = meta.substr(start + key.size() - 1).find("';");
    if (end != std::string_view::npos) {
        // `end` was counted from the opening quote, one before `rest`. "StreamTitle='A';" finds
        // the close at 2, so the title is one character long. An apostrophe inside a title does
        // not end it unless a semicolon follows.
        end = end == 0 ? 0 : end - 1;
    } else {
        // With no closing pair, the last quote ends the title, or the end of the text if there is
        // none.
        end = rest.rfind('\'');
        if (end == std::string_view::npos)
            end = rest.size();
    }
    title.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
}

// `proxy` is reset first and filled step by step, so after false it may hold a part of the text;
// use it only after true.
bool parseProxy(std::string_view text, ProxySpec& proxy)
{
    proxy = ProxySpec();
    text = trim(text);
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    if (startsWithNoCase(text, "http://")) {
        text.remove_prefix(7);
    } else if (startsWithNoCase(text, "socks5://")) {
        text.remove_prefix(9);
        proxy.socks5 = true;
    }
    // Trailing slashes go first, because any slash left in the host part is refused below.
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    // The password may contain '@' and ':'; the host part cannot contain '@'.
    size_t at = text.rfind('@');
    // "u:p@q:r@host:8080" splits at the last '@' into host "host:8080", then at the first ':' into
    // user "u" and password "p@q:r".
    if (at != std::string_view::npos) {
        std::string_view credentials = text.substr(0, at);
        text = text.substr(at + 1);
        size_t colon = credentials.find(':');
        std::string_view user = credentials.substr(0, colon);
        if (user.empty())
            return false;
        proxy.user.assign(user.begin(), user.end());
        if (colon != std::string_view::npos) {
            std::string_view password = credentials.substr(colon + 1);
            proxy.password.assign(password.begin(), password.end());
        }
        proxy.hasUser = true;
    }
    // An empty setting, or a scheme alone, ends here as false. The port is optional and its digits
    // are not checked.
    if (text.empty() || text.front() == ':' || text.find('/') != std::string_view::npos)
        return false;
    for (char c : text)
        if (isBlank(c))
            return false;
    proxy.hostPort.assign(text.begin(), text.end());
    return true;
}

}  // namespace sa
