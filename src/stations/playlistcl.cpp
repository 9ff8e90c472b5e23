#include "playlistcl.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextStream>
#include <QTimer>

#include "shellconfig.h"
#include "radiocl.h"

namespace {
QString decodeText(QByteArray bytes)
{
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Keeps the wait cursor up for as long as a download is waited for.
class WaitCursor {
public:
    WaitCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            active = true;
        }
    }
    ~WaitCursor()
    {
        if (active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool active = false;
};
}  // namespace

RadioCL* PlaylistCL::Parse(QUrl url)
{
    RadioCL* radio = url.isLocalFile() ? parseLocal(url) : download(url);
    if (radio)
        radio->playlist = url.toString();
    return radio;
}

RadioCL* PlaylistCL::parseLocal(const QUrl& url)
{
    const QString fileName = url.toLocalFile();
    const QString extension = fileName.split('.').last();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Unable to open" << fileName;
        return nullptr;
    }
    file.close();
    if (extension != "pls" && extension != "m3u") {
        qDebug() << "Parse works with pls and m3u only";
        return nullptr;
    }
    qDebug() << "Dropped content is acceptable";
    return extension == "pls" ? ParsePls(fileName) : ParseM3U(fileName);
}

RadioCL* PlaylistCL::download(const QUrl& url)
{
    qDebug() << "Getting playlist from " << url;
    auto* manager = new QNetworkAccessManager(this);
    applyNetworkProxy(manager);

    QNetworkRequest request(url);
    // Playlist addresses move; following a few redirects is what a browser would do, but never
    // from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    QNetworkReply* reply = manager->get(request);

    bool timedOut = false;
    bool tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&]() {
        timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > maxPlaylistBytes && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        WaitCursor cursor;
        timer.start(downloadTimeoutMs);
        loop.exec();
        timer.stop();
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "Got replay:" << status;
    if (timedOut) {
        qDebug() << "Playlist download timed out after" << downloadTimeoutMs << "ms:" << url;
        reply->deleteLater();
        return nullptr;
    }
    if (tooLarge) {
        qDebug() << "Playlist download refused: more than" << maxPlaylistBytes << "bytes:" << url;
        reply->deleteLater();
        return nullptr;
    }
    if (status == 0) {
        qDebug() << "Playlist download failed:" << reply->errorString();
        reply->deleteLater();
        return nullptr;
    }
    if (status < 200 || status > 299) {
        // An error page is not a playlist.
        qDebug() << "Playlist download failed with HTTP status" << status << url;
        reply->deleteLater();
        return nullptr;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "Playlist download broke off:" << reply->errorString();
        reply->deleteLater();
        return nullptr;
    }

    const QString text = decodeText(reply->readAll());
    reply->deleteLater();
    qDebug() << "Got playlist as:" << text;
    if (text.isEmpty())
        return nullptr;

    const QString tempName = appDataPath + "~playlist.tmp";
    QFile temp(tempName);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qDebug() << "Unable to open" << tempName;

    QString content;
    const int a = text.indexOf("filename=", 0, Qt::CaseInsensitive);
    if (a < 0) {
        content = text;
    } else {
        const int b = text.indexOf('\n', a);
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
    if (temp.isOpen()) {
        temp.write(content.toUtf8());
        temp.close();
    }

    if (content.contains("[playlist]"))
        return ParsePls(tempName);
    return ParseM3U(tempName);
}

RadioCL* PlaylistCL::ParsePls(QString fileName)
{
    // Read by hand rather than with an INI reader: INI readers split values at commas, cut them
    // at semicolons and unescape backslashes, all of which occur in titles and stream URLs.
    QHash<QString, QString> values;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList lines = decodeText(file.readAll()).split('\n');
        QString section;
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
                continue;
            if (line.startsWith('[') && line.endsWith(']')) {
                section = line.mid(1, line.length() - 2).trimmed().toLower();
                continue;
            }
            const int eq = line.indexOf('=');
            if (eq <= 0 || section != "playlist")
                continue;
            values.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
        }
    } else {
        qDebug() << "Unable to open" << fileName;
    }

    int entries = values.value("numberofentries").toInt();
    if (entries > maxPlsEntries) {
        qDebug() << "NumberOfEntries" << entries << "cut to" << maxPlsEntries;
        entries = maxPlsEntries;
    }
    QString title;
    auto* urls = new QStringList;
    for (int n = 1; n <= entries; ++n) {
        if (title.isEmpty())
            title = values.value(QString("title%1").arg(n));
        urls->append(values.value(QString("file%1").arg(n), QString("")));
    }
    qDebug() << "Number of entries:" << entries;
    qDebug() << "Title=" << title;
    qDebug() << "URLs=" << *urls;
    if (title.isNull())
        title = "";
    auto* radio = new RadioCL(title, fileName, urls);
    // Whatever comes from a playlist ends up in the station list file.
    radio->cleanFields();
    return radio;
}

RadioCL* PlaylistCL::ParseM3U(QString fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "Unable to open " << fileName;
        return nullptr;
    }
    QStringList lines = decodeText(file.readAll()).split('\n');
    auto* urls = new QStringList;
    for (QString& line : lines) {
        // A CR LF file would otherwise leave the CR inside every address.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.startsWith('#'))
            urls->append(line);
    }
    qDebug() << *urls;
    auto* radio = new RadioCL("New radio", fileName, urls);
    radio->cleanFields();
    return radio;
}

bool PlaylistCL::exportToPLS(RadioCL* radio, QFile* file)
{
    qDebug() << "exportToPLS: " << radio->title;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(file);
    out.setCodec("UTF-8");
    const int n = radio->urls ? radio->urls->count() : 0;
    out << "[playlist]\n";
    out << "NumberOfEntries=" << n << "\n";
    for (int i = 1; i <= n; ++i) {
        out << "Title" << i << "=" << radio->title << "\n";
        out << "File" << i << "=" << radio->urls->at(i - 1) << "\n";
    }
    out.flush();
    file->close();
    return true;
}
