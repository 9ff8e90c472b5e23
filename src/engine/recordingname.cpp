#include "recordingname.h"

#include <QRegularExpression>

namespace {

int utf8Bytes(const QString& text) { return text.toUtf8().size(); }

// The longest start of text that takes at most maxBytes in UTF-8, never splitting a character
// (a surrogate pair stays whole).
QString cutToUtf8Bytes(const QString& text, int maxBytes)
{
    int bytes = 0;
    int i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int units = pair ? 2 : 1;
        const int size = utf8Bytes(text.mid(i, units));
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        i += units;
    }
    return text.left(i);
}

}  // namespace

QString recordingFilePath(const QString& folder, const QString& trackText, const QString& extension,
                          const std::function<bool(const QString&)>& exists)
{
    static const QRegularExpression forbidden(R"([\\/|?"<>:*])");
    QString name = QString(trackText).replace(forbidden, "_");
    if (name.startsWith('.') || name.startsWith('-'))
        name[0] = '_';

    auto candidate = [&](const QString& series) {
        const int room = kMaxFileNameBytes - utf8Bytes(series + extension);
        return folder + cutToUtf8Bytes(name, room) + series + extension;
    };
    QString path = candidate("_");
    for (int n = 2; exists(path); ++n)
        path = candidate(QString("_(%1)").arg(n));
    return path;
}

QString recordingBaseName(const QString& trackText, const QString& stationTitle, const QDateTime& localTime)
{
    if (!trackText.trimmed().isEmpty())
        return trackText;
    const QString station = stationTitle.trimmed().isEmpty() ? QString("Recording") : stationTitle.trimmed();
    return station + " " + localTime.toString("yyyy-MM-dd HH.mm.ss");
}

QString quotedArgument(const QString& value)
{
    QString out = "\"";
    int slashes = 0;
    for (const QChar c : value) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out += QString(slashes * 2 + 1, '\\') + '"';
        } else {
            out += QString(slashes, '\\') + c;
        }
        slashes = 0;
    }
    out += QString(slashes * 2, '\\') + '"';
    return out;
}

QString lameCommandLine(const QString& programFolder, const QString& title, const QString& artist,
                        const QString& comment, const QString& filePath)
{
    // lame writes a Unicode comment frame that most tag readers reject (its text encoding lacks
    // the byte-order mark); a comment that Latin-1 can hold is written in Latin-1 instead.
    const bool latin1Comment = QString::fromLatin1(comment.toLatin1()) == comment;
    // The program too is quoted: a folder with a blank in its name must not split it.
    return quotedArgument(programFolder + "//lame") + " --preset standard --tt " + quotedArgument(title) + " --ta " +
           quotedArgument(artist) + (latin1Comment ? " --id3v2-latin1" : "") + " --tc " + quotedArgument(comment) +
           " - " + quotedArgument(filePath);
}
