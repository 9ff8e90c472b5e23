// One station record of the public station directory, and the reading of the directory's JSON
// answers into such records. Everything in a record came from strangers: texts are kept as plain
// text, and only http and https stream addresses are kept at all.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

struct DirectoryStation {
    QString uuid;
    QString name;
    QString streamUrl;  // url_resolved, else url; http or https only, never empty in a kept record
    QString homepage;   // http or https, else empty
    QString tags;       // comma-separated, as the directory keeps them
    QString country;
    QString countryCode;
    QString codec;
    int bitrate = 0;    // kbit/s, 0 when unknown
    bool hls = false;
    qint64 clicks = 0;
    qint64 votes = 0;
};

// An answer larger than this is refused: a station list page is a few tens of kilobytes.
constexpr qint64 kMaxDirectoryAnswerBytes = 4 * 1024 * 1024;

// Reads a search answer (a JSON array of station objects). Records without a usable stream
// address are left out. False with a reason for anything that is not such an array.
bool parseDirectoryStations(const QByteArray& json, QVector<DirectoryStation>& stations, int& recordCount,
                            QString& error);

// The address when it is an http or https address with a host, else an empty text.
QString webAddressOrEmpty(const QString& text);
