// Turning what a radio server sends (response headers, Shoutcast title blocks, Ogg comments)
// into the texts the window shows. Pure functions with no stream or thread state, so that every
// odd byte sequence a server can send is testable on its own.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Servers label nothing: many send UTF-8, many older ones Latin-1 or Windows-1252. Bytes that
// form valid UTF-8 are read as UTF-8, anything else as Windows-1252.
QString decodeStreamText(const QByteArray& bytes);

// Splits a library tag list (NUL-separated texts, ended by an empty one) into its entries.
// A null pointer gives an empty list.
QList<QByteArray> splitTagList(const char* tags);

// The four station texts taken from the ICY or HTTP response headers.
struct StationHeaders {
    QString radioTitle;  // icy-name
    QString radioWeb;    // icy-url: the address as sent, trimmed; views make their own markup
    QString genre;       // icy-genre
    QString bitrate;     // icy-br
};
StationHeaders parseStationHeaders(const QList<QByteArray>& lines);

// Ogg streams announce "Quality N" instead of a bit rate; replace it by the nominal rate of
// that quality level (empty when the level is unknown). Other texts are returned unchanged.
QString oggQualityToBitrate(const QString& bitrate, const QMap<int, QString>& table);

// The nominal bit rates of Ogg Vorbis quality levels 0..10.
QMap<int, QString> makeOggQualityBitrates();

// The track named by an in-band text.
struct TrackText {
    bool found = false;  // false: the metadata named no track
    QString info;        // what the window shows
    QString artist;
    QString title;
};
// Shoutcast in-band text such as "StreamTitle='A - B';StreamUrl='';".
TrackText parseShoutcastTitle(const QByteArray& meta);
// Ogg comments ("artist=...", "title=...", any case).
TrackText parseOggComments(const QList<QByteArray>& comments);
