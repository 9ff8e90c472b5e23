// The encoder's command line is built by the player with the Windows quoting convention; this
// splitter undoes exactly that, so that every quoted value stays one argument.
#include "parsers.h"

namespace sa {

bool splitCommandLine(std::string_view line, std::vector<std::string>& args)
{
    args.clear();
    const size_t n = line.size();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r'))
                break;
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg.push_back('"');
                        ++i;
                    }
                    // An even count leaves the quote to delimit on the next round.
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            if (c == '\0')
                return false;
            arg.push_back(c);
            ++i;
        }
        args.push_back(std::move(arg));
        skipBlanks();
    }
    return !args.empty();
}

}  // namespace sa
