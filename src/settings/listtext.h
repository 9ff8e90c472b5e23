// Reading the text files the station library takes in: the station list and playlists. They come
// from hand editing, from other players and from servers, so they arrive with any line-end
// convention, in UTF-8 or in an older 8-bit code page, and now and then with stray NUL bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace listtext {

// One line's bytes as text: a NUL reads as a blank; valid UTF-8 is read as UTF-8, anything else
// as Windows-1252 (a superset of Latin-1 that also has the curly quotes and dashes).
QString decodeLine(const QByteArray& bytes);

// The file's lines, split at LF, CR LF or a lone CR and decoded one by one (a list that is
// mostly UTF-8 with one line in Latin-1 keeps its UTF-8 lines). A leading byte-order mark is
// dropped. The line ends themselves are not part of the lines.
QStringList decodeLines(const QByteArray& bytes);

}  // namespace listtext
