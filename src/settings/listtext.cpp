/*
 * Splits raw bytes into lines first and decodes each line by itself, choosing the encoding per
 * line.
 */
#include "listtext.h"

#include <QTextCodec>

namespace listtext {

QString decodeLine(const QByteArray& bytes)
{
    QByteArray clean = bytes;
    clean.replace('\0', ' ');
    QTextCodec::ConverterState state;
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    const QString text = utf8->toUnicode(clean.constData(), clean.size(), &state);
    // invalidChars counts bad sequences and remainingChars a sequence cut off at the end: "caf"
    // plus the byte E9 is incomplete UTF-8, so it is read as Windows-1252 "café".
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    static QTextCodec* const cp1252 = QTextCodec::codecForName("windows-1252");
    return cp1252 ? cp1252->toUnicode(clean) : QString::fromLatin1(clean);
}

QStringList decodeLines(const QByteArray& bytes)
{
    QStringList lines;
    int start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const int n = bytes.size();
    for (int i = start; i < n; ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines << decodeLine(bytes.mid(start, i - start));
        // The LF of a CR LF pair is skipped, or it would add an empty line.
        if (c == '\r' && i + 1 < n && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // Only a last line without a line end is left here; a file ending in one gets no extra empty
    // line.
    if (start < n)
        lines << decodeLine(bytes.mid(start));
    return lines;
}

}  // namespace listtext
