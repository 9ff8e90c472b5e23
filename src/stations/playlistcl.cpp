/*
 * Turns a PLS or M3U playlist, local or downloaded, into a station with a title and a list of
 * URLs, and writes a station back as PLS. start() leads to finished(), for downloads by way of
 * replyFinished; Parse() does the same for callers that wait, using a nested event loop.
 * Downloaded and local text end up in the same two parsers, which resolve relative entries against
 * the playlist's own location. A result from start() belongs to this object until takeResult() is
 * called; when there is none, errorText gives the reason.
 */
#include "playlistcl.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QTimer>

#include "listtext.h"
#include "shellconfig.h"
#include "radiocl.h"

namespace {
// Keeps the wait cursor up for as long as a download is waited for.
class WaitCursor {
public:
    WaitCursor()
    {
        // Override cursors need a GUI application; under a plain QCoreApplication the class does
        // nothing.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            active = true;
        }
    }
    ~WaitCursor()
    {
        // Override cursors form a stack, so only a cursor that was pushed here may be popped.
        if (active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active = false;
};

// The number of a "File12" or "title3" key, or -1 when the key is not name + number.
int entryNumber(const QString& key, const QString& name)
{
    // Nine digits at most, so the number fits an int: "file999999999" passes and a tenth digit is
    // refused. A bare "file" has no number and is refused too.
    if (!key.startsWith(name) || key.size() == name.size() || key.size() > name.size() + 9)
        return -1;
    bool ok = false;
    const int n = key.mid(name.size()).toInt(&ok);
    // toInt() accepts a sign, so "file-1" converts without error and has to be turned away here.
    return ok && n >= 0 ? n : -1;
}
}  // namespace

PlaylistCL::~PlaylistCL()
{
    if (reply) {
        // Destroyed while downloading (a cancelled import): no finished() from the abort.
        reply->disconnect(this);
        reply->abort();
    }
    // Still set if nobody called takeResult(); otherwise null, and deleting null does nothing.
    delete result;
}

// The caller owns the station returned; null means failure, with the reason in errorText. A local
// file is parsed on the spot, while a download is waited for with events still being handled, so
// other slots can run before this returns.
RadioCL* PlaylistCL::Parse(QUrl url)
{
    if (url.isLocalFile()) {
        requested = url;
        errorText.clear();
        RadioCL* radio = parseLocal(url);
        if (radio)
            radio->playlist = url.toString();
        return radio;
    }
    start(url);
    if (!done) {
        WaitCursor cursor;
        QEventLoop loop;
        // Connecting after start() is early enough, because the network answer arrives through the
        // event loop.
        connect(this, &PlaylistCL::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return takeResult();
}

// Passes ownership to the caller. A second call gives null, and the destructor then has nothing to
// delete.
RadioCL* PlaylistCL::takeResult()
{
    RadioCL* radio = result;
    result = nullptr;
    return radio;
}

void PlaylistCL::start(const QUrl& url)
{
    requested = url;
    errorText.clear();
    done = false;
    if (url.isLocalFile()) {
        result = parseLocal(url);
        if (result)
            result->playlist = url.toString();
        done = true;
        // Sent from the event loop, so finished() never fires inside start(), just as with a
        // download. Otherwise DropImport::launchMore would be entered again through fetchFinished
        // while its own loop is still running.
        QTimer::singleShot(0, this, &PlaylistCL::finished);
        return;
    }

    qDebug() << "Getting playlist from " << url;
    manager = new QNetworkAccessManager(this);
    // Set before the request is made, so that the request already goes through it.
    applyNetworkProxy(manager, network);

    QNetworkRequest request(url);
    // Playlist addresses move; following a few redirects is what a browser would do, but never
    // from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    reply = manager->get(request);

    timedOut = false;
    tooLarge = false;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this]() {
        // Set before abort(), because abort() emits finished() straight away and replyFinished
        // reads the flag to choose its message.
        timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        // Counts the bytes that really arrive, so the limit holds even if the server announces no
        // length or a false one.
        if (received > maxPlaylistBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &PlaylistCL::replyFinished);
    // Started once and not restarted by progress, so it limits the whole download, redirects
    // included, and not just the silence between two packets.
    deadline.start(downloadTimeoutMs);
}

void PlaylistCL::replyFinished()
{
    deadline.stop();
    QNetworkReply* finishedReply = reply;
    // Cleared first, so that the destructor no longer sees a download to abort. The reply itself
    // is still sending this signal, so it is deleted later and stays readable below.
    reply = nullptr;
    finishedReply->deleteLater();

    const QUrl& url = requested;
    const int status = finishedReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "Got replay:" << status;
    // An abort also shows up as an error of the reply. The two flags are therefore tested first,
    // or the user would read about a cancelled operation instead of the real reason.
    if (timedOut) {
        qDebug() << "Playlist download timed out after" << downloadTimeoutMs << "ms:" << url;
        errorText = tr("The server did not answer in time.");
    } else if (tooLarge) {
        qDebug() << "Playlist download refused: more than" << maxPlaylistBytes << "bytes:" << url;
        errorText = tr("The answer is larger than any playlist.");
    } else if (status == 0) {
        // Without an HTTP answer, for instance when the host is not found, the status attribute is
        // missing and converts to 0.
        qDebug() << "Playlist download failed:" << finishedReply->errorString();
        errorText = finishedReply->errorString();
    } else if (status < 200 || status > 299) {
        // An error page is not a playlist.
        qDebug() << "Playlist download failed with HTTP status" << status << url;
        errorText = tr("The server answered with HTTP status %1.").arg(status);
    } else if (finishedReply->error() != QNetworkReply::NoError) {
        // The status was fine but the transfer did not complete; a partial list is not parsed.
        qDebug() << "Playlist download broke off:" << finishedReply->errorString();
        errorText = finishedReply->errorString();
    } else {
        const QByteArray contentType = finishedReply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // Relative entries are relative to where the playlist really came from.
        result = recordFromBody(contentType, finishedReply->readAll(), finishedReply->url());
        // The station keeps the address that was asked for, not the one a redirect led to.
        if (result)
            result->playlist = url.toString();
    }
    done = true;
    // Comes last, because receivers fetch the result and errorText from within their slot, as
    // DropImport::fetchFinished does.
    emit finished();
}

bool PlaylistCL::readLocalFile(const QString& fileName, QByteArray& bytes)
{
    // A FIFO, a device or a directory named like a playlist would block the window or never end.
    const QFileInfo info(fileName);
    if (!info.exists()) {
        qDebug() << "Unable to open" << fileName;
        errorText = tr("The file cannot be opened.");
        return false;
    }
    if (!info.isFile()) {
        qDebug() << "Not a regular file:" << fileName;
        errorText = tr("This is not an ordinary file.");
        return false;
    }
    if (info.size() > maxPlaylistBytes) {
        qDebug() << "Playlist file refused: more than" << maxPlaylistBytes << "bytes:" << fileName;
        errorText = tr("The file is larger than any playlist.");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Unable to open" << fileName;
        errorText = tr("The file cannot be opened.");
        return false;
    }
    // Asks for one byte more than allowed: a file that has grown since the size check, or that
    // reports a smaller size than it delivers, then shows itself by exceeding the limit.
    bytes = file.read(maxPlaylistBytes + 1);
    if (bytes.size() > maxPlaylistBytes) {
        errorText = tr("The file is larger than any playlist.");
        return false;
    }
    return true;
}

RadioCL* PlaylistCL::parseLocal(const QUrl& url)
{
    const QString fileName = url.toLocalFile();
    // The part after the last dot, so "list.old.m3u" gives "m3u". A name without a dot gives the
    // whole path and is refused below.
    const QString extension = fileName.split('.').last();
    QByteArray bytes;
    if (!readLocalFile(fileName, bytes))
        return nullptr;
    if (extension != "pls" && extension != "m3u") {
        qDebug() << "Parse works with pls and m3u only";
        errorText = tr("Only .pls and .m3u files are playlists.");
        return nullptr;
    }
    qDebug() << "Dropped content is acceptable";
    const QUrl base = QUrl::fromLocalFile(fileName);
    // A file has no content type, so its first bytes alone decide.
    if (isWebPage(QByteArray(), bytes)) {
        qDebug() << "A web page is not a playlist:" << fileName;
        errorText = tr("This is a web page, not a playlist.");
        return nullptr;
    }
    return extension == "pls" ? parsePlsText(bytes, fileName, base) : parseM3UText(bytes, fileName, base);
}

bool PlaylistCL::isWebPage(const QByteArray& contentType, const QByteArray& body)
{
    // Cuts off parameters: "text/html; charset=utf-8" becomes "text/html".
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    if (type == "text/html" || type == "application/xhtml+xml")
        return true;
    QByteArray head = body.left(1024);
    // The byte order mark goes before the trimming, since it would hide both leading blanks and
    // the tag behind it.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    head = head.trimmed().toLower();
    // An XML declaration alone proves nothing, so "<html" must also appear within the first 1024
    // bytes.
    return head.startsWith("<!doctype html") || head.startsWith("<html") || head.startsWith("<head")
           || head.startsWith("<body") || (head.startsWith("<?xml") && head.contains("<html"));
}

QString PlaylistCL::resolveEntry(const QString& entry, const QUrl& base)
{
    if (entry.isEmpty() || !base.isValid())
        return entry;
    const QUrl reference(entry, QUrl::TolerantMode);
    if (!reference.isValid() || !reference.isRelative())
        return entry;
    return base.resolved(reference).toString();
}

RadioCL* PlaylistCL::recordFromBody(const QByteArray& contentType, const QByteArray& body, const QUrl& base)
{
    if (isWebPage(contentType, body)) {
        qDebug() << "A web page is not a playlist:" << requested << contentType;
        errorText = tr("This address is a web page, not a playlist.");
        return nullptr;
    }
    // Joined with a single newline each, so that the searches below have one kind of line end to
    // deal with.
    const QString text = listtext::decodeLines(body).join('\n');
    qDebug() << "Got playlist as:" << text;
    if (text.trimmed().isEmpty()) {
        errorText = tr("The playlist is empty.");
        return nullptr;
    }

    // The temporary file is only a copy: the parsers work on the bytes in memory, so an empty
    // scratchFolder or a failed open does not stop the import.
    const QString tempName = scratchFolder.isEmpty() ? QString() : scratchFolder + "~playlist.tmp";
    QFile temp(tempName);
    if (!tempName.isEmpty() && !temp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qDebug() << "Unable to open" << tempName;

    QString content;
    const int a = text.indexOf("filename=", 0, Qt::CaseInsensitive);
    if (a < 0) {
        content = text;
    } else {
        const int b = text.indexOf('\n', a);
        // The playlist proper starts after the first blank line. In "filename=x", blank line,
        // "[playlist]", the name ends at b = 10, the double newline is at c = 10 too, and the
        // content starts at 12.
        const int c = b < 0 ? -1 : text.indexOf("\n\n", b);
        if (b < 0 || c < 0) {
            qDebug() << "Error in playlist";
        } else {
            const int nameStart = a + int(qstrlen("filename="));
            qDebug() << "Playlist filename=" << text.mid(nameStart, b - nameStart);
            content = text.mid(c + 2);
        }
    }
    qDebug() << "FileBody:" << content;
    const QByteArray contentBytes = content.toUtf8();
    if (temp.isOpen()) {
        temp.write(contentBytes);
        temp.close();
    }

    // The text itself decides the format, since a download has no dependable extension; whatever
    // lacks the section header is read as M3U.
    if (content.contains("[playlist]"))
        return parsePlsText(contentBytes, tempName, base);
    return parseM3UText(contentBytes, tempName, base);
}

RadioCL* PlaylistCL::ParsePls(QString fileName)
{
    QByteArray bytes;
    readLocalFile(fileName, bytes);
    return parsePlsText(bytes, fileName, QUrl::fromLocalFile(fileName));
}

RadioCL* PlaylistCL::parsePlsText(const QByteArray& bytes, const QString& fileName, const QUrl& base)
{
    // Read by hand rather than with an INI reader: INI readers split values at commas, cut them
    // at semicolons and unescape backslashes, all of which occur in titles and stream URLs.
    // Servers write the entries in any order, with gaps and empty ones, and NumberOfEntries
    // anywhere or not at all: the entries are taken by their numbers.
    QMap<int, QString> files;
    // QMap keeps its keys sorted as numbers, so entry 2 comes before entry 10 whatever their order
    // in the file.
    QMap<int, QString> titles;
    QString section;
    for (const QString& raw : listtext::decodeLines(bytes)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // Section names and keys are compared in lower case, so "[Playlist]" and "FILE1" are
            // recognised too.
            section = line.mid(1, line.length() - 2).trimmed().toLower();
            continue;
        }
        // The first equals sign separates key and value, and later ones stay in the value:
        // "File1=a?x=1" gives "file1" and "a?x=1".
        const int eq = line.indexOf('=');
        if (eq <= 0 || section != "playlist")
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (value.isEmpty())
            continue;
        int n = entryNumber(key, "file");
        // A repeated number replaces the earlier entry. Once maxEntries is reached, further
        // entries are ignored.
        if (n >= 0 && files.size() < maxEntries)
            files.insert(n, value);
        n = entryNumber(key, "title");
        if (n >= 0 && titles.size() < maxEntries)
            titles.insert(n, value);
    }

    auto* urls = new QStringList;
    for (const QString& url : qAsConst(files))
        urls->append(resolveEntry(url, base));
    // The title with the lowest number names the whole station. Without any title it stays empty,
    // and MainWindow::AddStation puts in a placeholder.
    const QString title = titles.isEmpty() ? QString("") : titles.first();
    qDebug() << "Number of entries:" << urls->count();
    qDebug() << "Title=" << title;
    qDebug() << "URLs=" << *urls;
    auto* radio = new RadioCL(title, fileName, urls);
    // Whatever comes from a playlist ends up in the station list file.
    radio->cleanFields();
    return radio;
}

RadioCL* PlaylistCL::ParseM3U(QString fileName)
{
    QByteArray bytes;
    if (!readLocalFile(fileName, bytes)) {
        qDebug() << "Unable to open " << fileName;
        return nullptr;
    }
    return parseM3UText(bytes, fileName, QUrl::fromLocalFile(fileName));
}

RadioCL* PlaylistCL::parseM3UText(const QByteArray& bytes, const QString& fileName, const QUrl& base)
{
    auto* urls = new QStringList;
    for (const QString& raw : listtext::decodeLines(bytes)) {
        // Blank lines separate nothing, and "#" starts comments, extended information and the
        // entries a station has commented out.
        const QString line = raw.trimmed();
        // Tested before adding, so the list never exceeds maxEntries.
        if (urls->size() == maxEntries) {
            qDebug() << "The M3U playlist has more than" << maxEntries << "entries; the rest are left out";
            break;
        }
        if (!line.isEmpty() && !line.startsWith('#'))
            urls->append(resolveEntry(line, base));
    }
    qDebug() << *urls;
    // Titles in M3U comment lines are not read, so each such station starts with this fixed name.
    auto* radio = new RadioCL("New radio", fileName, urls);
    radio->cleanFields();
    return radio;
}

// Expects a file that is not open yet, and opens and closes it itself; the object stays the
// caller's. False means that it could not be opened. Existing content is replaced.
bool PlaylistCL::exportToPLS(RadioCL* radio, QFile* file)
{
    qDebug() << "exportToPLS: " << radio->title;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(file);
    out.setCodec("UTF-8");
    // A station without a URL list still gives a valid header with zero entries.
    const int n = radio->urls ? radio->urls->count() : 0;
    out << "[playlist]\n";
    out << "NumberOfEntries=" << n << "\n";
    // PLS numbers its entries from 1 and the list from 0, so File1 takes element 0. The station
    // has one title, which is repeated for each entry.
    for (int i = 1; i <= n; ++i) {
        out << "Title" << i << "=" << radio->title << "\n";
        out << "File" << i << "=" << radio->urls->at(i - 1) << "\n";
    }
    // The stream holds text back in its own buffer, which has to reach the file before that is
    // closed.
    out.flush();
    file->close();
    return true;
}
