/*
 * Turns the raw tag bytes of a stream into station details and track texts. splitTagList cuts a
 * tag block into entries, from which parseStationHeaders and parseOggComments pick the fields they
 * know; parseShoutcastTitle works on one metadata string instead. The values they keep pass
 * through decodeStreamText, since a station may send UTF-8 or a single-byte encoding. The
 * functions keep no state between calls apart from cached codecs and constants.
 */
#include "streamtext.h"

#include <QDebug>
#include <QTextCodec>


QString decodeStreamText(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches text that ends inside a multi-byte character: "caf" plus the byte E9
    // has no invalid character yet, but is not complete UTF-8 and is read as windows-1252 "café".
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    static QTextCodec* const cp1252 = QTextCodec::codecForName("windows-1252");
    if (cp1252)
        return cp1252->toUnicode(bytes);
    return QString::fromLatin1(bytes);
}

QList<QByteArray> splitTagList(const char* tags)
{
    QList<QByteArray> list;
    if (!tags)
        return list;
    // A list of more entries than any server sends is cut rather than trusted.
    for (int n = 0; *tags && n < 10000; ++n) {
        const QByteArray entry(tags);
        list.append(entry);
        // Steps over the entry and its terminating null. An empty entry ends the list, so the
        // block must close with two nulls.
        tags += entry.size() + 1;
    }
    return list;
}

static bool startsWithNoCase(const QByteArray& line, const char* key, int keyLength)
{
    return line.size() >= keyLength && qstrnicmp(line.constData(), key, keyLength) == 0;
}

StationHeaders parseStationHeaders(const QList<QByteArray>& lines)
{
    StationHeaders h;
    for (const QByteArray& line : lines) {
        if (startsWithNoCase(line, "icy-name:", 9)) {
            h.radioTitle = decodeStreamText(line.mid(9));
            qDebug() << "RadioName:" << h.radioTitle;
        } else if (startsWithNoCase(line, "icy-url:", 8)) {
            const QString url = decodeStreamText(line.mid(8));
            h.radioWeb = url.trimmed();
            qDebug() << "RadioURL:" << url;
        } else if (startsWithNoCase(line, "icy-br:", 7)) {
            h.bitrate = decodeStreamText(line.mid(7));
            qDebug() << "RadioBPB:" << h.bitrate;
        } else if (startsWithNoCase(line, "icy-genre:", 10)) {
            h.genre = decodeStreamText(line.mid(10));
            qDebug() << "RadioGenre:" << h.genre;
        }
    }
    return h;
}

// "Quality 4,00" gives 4, the longest readable start, and so "128" from the table; text without
// "Quality" is returned unchanged.
QString oggQualityToBitrate(const QString& bitrate, const QMap<int, QString>& table)
{
    const int at = bitrate.indexOf("Quality");
    if (at < 0)
        return bitrate;
    // Like strtod: the longest leading number counts, anything unreadable reads as 0.
    const QString rest = bitrate.mid(at + 7).trimmed().left(64);
    double level = 0;
    for (int i = rest.size(); i > 0; --i) {
        bool ok = false;
        const double v = rest.left(i).toDouble(&ok);
        if (ok) {
            level = v;
            break;
        }
    }
    // Keeps the cast to int defined: NaN, infinity and huge numbers give an empty text, as does a
    // level the table lacks. startSound then asks the library for the rate.
    if (!(level > -2147483648.0 && level < 2147483647.0))
        return QString();
    return table.value(int(level), QString());
}

QMap<int, QString> makeOggQualityBitrates()
{
    static const char* const rates[] = {"64", "80", "96", "112", "128", "160",
                                        "192", "224", "256", "320", "500"};
    QMap<int, QString> table;
    for (int level = 0; level <= 10; ++level)
        table.insert(level, rates[level]);
    return table;
}

// Splits at the first " - " only: "A - B - C" gives artist "A" and title "B - C". Without one the
// artist stays empty.
static void splitArtistTitle(TrackText& t)
{
    const int dash = t.info.indexOf(" - ");
    if (dash >= 0) {
        t.artist = t.info.left(dash);
        t.title = t.info.mid(dash + 3);
    } else {
        t.title = t.info;
    }
}

TrackText parseShoutcastTitle(const QByteArray& meta)
{
    TrackText t;
    static const QByteArray key("StreamTitle='");
    const int start = meta.indexOf(key);
    if (start < 0)
        return t;
    const int from = start + key.size();
    // The title ends at the quote that is followed by ";": a ";" alone belongs to it ("AC;DC").
    // The audio library cuts it the same way when it decides whether the title changed.
    // The search starts at the opening quote: "StreamTitle=';" is an empty title.
    int end = meta.indexOf("';", from - 1);
    if (end >= 0) {
        // For "StreamTitle=';" the match is the opening quote, one before from; a length of -1
        // would make mid return everything to the end.
        end = qMax(end, from);
    } else {
        // Cut off before its end: up to the last quote, else the rest.
        end = meta.lastIndexOf('\'');
        // The last quote found was the opening one, so no closing quote arrived.
        if (end < from)
            end = meta.size();
    }
    const QByteArray raw = meta.mid(from, end - from);
    // Set for an empty title too: DoMeta then clears the previous track, which it keeps when the
    // key is absent.
    t.found = true;
    t.info = decodeStreamText(raw);
    splitArtistTitle(t);
    return t;
}

TrackText parseOggComments(const QList<QByteArray>& comments)
{
    TrackText t;
    bool haveArtist = false, haveTitle = false;
    QString artist, title;
    for (const QByteArray& c : comments) {
        if (startsWithNoCase(c, "artist=", 7)) {
            artist = decodeStreamText(c.mid(7));
            haveArtist = true;
        } else if (startsWithNoCase(c, "title=", 6)) {
            title = decodeStreamText(c.mid(6));
            haveTitle = true;
        }
    }
    if (haveArtist) {
        t.found = true;
        t.info = QString("%1 - %2").arg(artist, title);
        t.artist = artist;
        t.title = title;
    } else if (haveTitle) {
        // A lone title is taken whole, even with " - " in it, unlike a Shoutcast title.
        t.found = true;
        t.info = title;
        t.title = title;
    }
    return t;
}
