// Turns PLS and M3U playlists, local or downloaded, into station records, and writes a station
// out as a PLS file. One object per operation; a download is waited for in a local event loop.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class RadioCL;

class PlaylistCL : public QObject {
    Q_OBJECT
public:
    PlaylistCL() = default;

    // A new record owned by the caller, or null. Its playlist is url as text.
    RadioCL* Parse(QUrl url);
    RadioCL* ParsePls(QString fileName);
    RadioCL* ParseM3U(QString fileName);
    bool exportToPLS(RadioCL* radio, QFile* file);

    // A download that has not finished by then is given up.
    static constexpr int downloadTimeoutMs = 10000;
    // No playlist is this large; a bigger answer is a stream or something else.
    static constexpr qint64 maxPlaylistBytes = 1024 * 1024;
    static constexpr int maxRedirects = 5;
    // Bounds the work a hostile NumberOfEntries can cause.
    static constexpr int maxPlsEntries = 10000;

private:
    RadioCL* parseLocal(const QUrl& url);
    RadioCL* download(const QUrl& url);
};
