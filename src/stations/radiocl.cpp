#include "radiocl.h"

RadioCL::RadioCL() : title(""), urls(new QStringList), playlist("") {}

RadioCL::RadioCL(QString title, QStringList* urls) : title(std::move(title)), urls(urls) {}

RadioCL::RadioCL(QString title, QString playlist, QStringList* urls)
    : title(std::move(title)), urls(urls), playlist(std::move(playlist))
{
}

RadioCL::~RadioCL()
{
    delete urls;
}

QString RadioCL::getURL(int i) const
{
    if (urls && i >= 0 && i < urls->count())
        return urls->at(i);
    return QString("");
}

void RadioCL::setURLs(const QStringList& list)
{
    if (urls)
        *urls = list;
    else
        urls = new QStringList(list);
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
    radio->setURLs(QStringList());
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
