// Turns PLS and M3U playlists, local or downloaded, into station records, and writes a station
// out as a PLS file. One object per operation. Parse waits for a download in a local event loop;
// start and finished let a caller run several downloads side by side instead.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "networksettings.h"

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class RadioCL;

class PlaylistCL : public QObject {
    Q_OBJECT
public:
    // Downloads go through the network's proxy; a downloaded list is also kept as ~playlist.tmp
    // in scratchFolder (ending in a separator; none kept when empty).
    explicit PlaylistCL(const NetworkSettings& network = NetworkSettings(), const QString& scratchFolder = QString())
        : network(network), scratchFolder(scratchFolder)
    {
    }
    ~PlaylistCL() override;

    // A new record owned by the caller, or null (then errorText says why). Its playlist is url
    // as text.
    RadioCL* Parse(QUrl url);
    // The file-level readers; ParseM3U gives null when the file cannot be read.
    RadioCL* ParsePls(QString fileName);
    RadioCL* ParseM3U(QString fileName);
    bool exportToPLS(RadioCL* radio, QFile* file);

    // Starts reading url without waiting; finished() follows once, also for a local file.
    void start(const QUrl& url);
    // The record of a finished start (owned by the caller from now on), or null.
    RadioCL* takeResult();
    const QUrl& address() const { return requested; }

    // Why the last Parse or start gave no record, in words for the user.
    QString errorText;

    // A download that has not finished by then is given up.
    static constexpr int downloadTimeoutMs = 10000;
    // No playlist is this large; a bigger answer is a stream or something else. Local files are
    // held to the same size.
    static constexpr qint64 maxPlaylistBytes = 1024 * 1024;
    static constexpr int maxRedirects = 5;
    // Bounds the work a hostile playlist (PLS or M3U) can cause, and what it adds to the station
    // list file.
    static constexpr int maxEntries = 10000;

    // True when a body is a web page rather than a playlist, by its Content-Type or its first bytes.
    static bool isWebPage(const QByteArray& contentType, const QByteArray& body);
    // An entry written relative to the playlist's own address, made absolute against it.
    static QString resolveEntry(const QString& entry, const QUrl& base);

signals:
    void finished();

private:
    RadioCL* parseLocal(const QUrl& url);
    void replyFinished();
    RadioCL* recordFromBody(const QByteArray& contentType, const QByteArray& body, const QUrl& base);
    RadioCL* parsePlsText(const QByteArray& bytes, const QString& fileName, const QUrl& base);
    RadioCL* parseM3UText(const QByteArray& bytes, const QString& fileName, const QUrl& base);
    bool readLocalFile(const QString& fileName, QByteArray& bytes);

    const NetworkSettings network;
    const QString scratchFolder;
    QUrl requested;
    QNetworkAccessManager* manager = nullptr;
    QNetworkReply* reply = nullptr;
    QTimer deadline;
    bool timedOut = false;
    bool tooLarge = false;
    bool done = false;
    RadioCL* result = nullptr;
};
