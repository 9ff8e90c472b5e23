#include "directorystation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>

namespace {

// Longer texts are cut: a name is shown in one table cell and written into one station line.
constexpr int kMaxTextLength = 300;

// Control characters (line breaks, tabs, escape sequences) become blanks; a table cell and the
// station list file want one plain line.
QString plainLine(const QJsonValue& value)
{
    QString text = value.toString().left(kMaxTextLength);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

// The directory sends numbers as numbers; a record that sends them as text still counts. A JSON
// number can be far beyond what an integer holds (1e300), where the conversion is undefined:
// bounded first, far above any real count.
qint64 number(const QJsonValue& value)
{
    constexpr double kLimit = 1e15;
    if (value.isDouble())
        return qint64(qBound(-kLimit, value.toDouble(), kLimit));
    if (value.isString())
        return value.toString().toLongLong();
    return 0;
}

}  // namespace

QString webAddressOrEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 2048)
        return QString();
    const QUrl url(trimmed);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

bool parseDirectoryStations(const QByteArray& json, QVector<DirectoryStation>& stations, int& recordCount,
                            QString& error)
{
    stations.clear();
    recordCount = 0;
    if (json.size() > kMaxDirectoryAnswerBytes) {
        error = QObject::tr("The directory's answer is too large.");
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        error = QObject::tr("The directory did not send a station list.");
        return false;
    }
    const QJsonArray records = document.array();
    recordCount = records.size();
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        DirectoryStation station;
        station.streamUrl = webAddressOrEmpty(record.value("url_resolved").toString());
        if (station.streamUrl.isEmpty())
            station.streamUrl = webAddressOrEmpty(record.value("url").toString());
        if (station.streamUrl.isEmpty())
            continue;
        station.uuid = plainLine(record.value("stationuuid"));
        station.name = plainLine(record.value("name"));
        if (station.name.isEmpty())
            station.name = station.streamUrl;
        station.homepage = webAddressOrEmpty(record.value("homepage").toString());
        station.tags = plainLine(record.value("tags"));
        station.country = plainLine(record.value("country"));
        station.countryCode = plainLine(record.value("countrycode"));
        station.codec = plainLine(record.value("codec"));
        station.bitrate = int(qBound<qint64>(0, number(record.value("bitrate")), 100000));
        station.hls = number(record.value("hls")) != 0;
        station.clicks = qMax<qint64>(0, number(record.value("clickcount")));
        station.votes = qMax<qint64>(0, number(record.value("votes")));
        stations.append(station);
    }
    return true;
}
