#include "radiocl.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

// A URL list can be handed from one record to another with setURLs (the fail-over refresh does
// so with a freshly parsed record that it then destroys). Each list therefore has exactly one
// owning record, noted here; a record deletes only the list it owns.
namespace {
QMutex ownersMutex;
QHash<const QStringList*, const RadioCL*>& listOwners()
{
    static QHash<const QStringList*, const RadioCL*> owners;
    return owners;
}

void takeOwnership(const QStringList* list, const RadioCL* owner)
{
    if (!list)
        return;
    QMutexLocker lock(&ownersMutex);
    listOwners().insert(list, owner);
}

// Deletes the list when owner owns it; otherwise it belongs to another record by now.
void releaseList(QStringList* list, const RadioCL* owner)
{
    if (!list)
        return;
    QMutexLocker lock(&ownersMutex);
    auto it = listOwners().find(list);
    if (it == listOwners().end() || it.value() != owner)
        return;
    listOwners().erase(it);
    delete list;
}
}  // namespace

RadioCL::RadioCL() : title(""), urls(new QStringList), playlist("")
{
    takeOwnership(urls, this);
}

RadioCL::RadioCL(QString title, QStringList* urls) : title(std::move(title)), urls(urls)
{
    takeOwnership(urls, this);
}

RadioCL::RadioCL(QString title, QString playlist, QStringList* urls)
    : title(std::move(title)), urls(urls), playlist(std::move(playlist))
{
    takeOwnership(urls, this);
}

RadioCL::~RadioCL()
{
    releaseList(urls, this);
}

QString RadioCL::getURL(int i) const
{
    if (urls && i >= 0 && i < urls->count())
        return urls->at(i);
    return QString("");
}

void RadioCL::setURLs(QStringList* list)
{
    if (list == urls) {
        takeOwnership(list, this);
        return;
    }
    releaseList(urls, this);
    urls = list;
    takeOwnership(list, this);
}

QString RadioCL::cleanFieldText(const QString& text)
{
    int start = 0;
    const int n = text.size();
    // Leading blanks: the control characters count too, since they would become blanks.
    while (start < n) {
        const QChar c = text.at(start);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            break;
        ++start;
    }
    QString out = text.mid(start);
    for (QChar& c : out) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    // Keep a null string null: a station without playlist has a null one.
    if (text.isNull())
        return QString();
    return out;
}

void RadioCL::cleanFields()
{
    title = cleanFieldText(title);
    playlist = cleanFieldText(playlist);
    if (urls) {
        for (QString& url : *urls)
            url = cleanFieldText(url);
    }
}

QDataStream& operator<<(QDataStream& out, const RadioCL* radio)
{
    out << radio->title << radio->playlist;
    const qint32 n = radio->urls ? radio->urls->count() : 0;
    out << n;
    for (qint32 i = 0; i < n; ++i)
        out << radio->urls->at(i);
    return out;
}

QDataStream& operator>>(QDataStream& in, RadioCL* radio)
{
    if (radio->urls)
        radio->urls->clear();
    else
        radio->setURLs(new QStringList);
    in >> radio->title >> radio->playlist;
    // The count is read by hand: a payload from another program may announce more strings than
    // it holds, and reserving room for them up front could exhaust memory.
    quint32 n = 0;
    in >> n;
    for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        QString url;
        in >> url;
        if (in.status() != QDataStream::Ok)
            break;
        radio->urls->append(url);
    }
    return in;
}
