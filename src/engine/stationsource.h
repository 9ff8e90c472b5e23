// What the engine needs to know of a station: the title it shows and writes to the history, the
// stream URLs it tries in order, and the playlist those came from, which it reads once more when
// every URL failed. The station library's records hand over a copy of these.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct StationSource {
    QString title;
    QStringList urls;
    QString playlist;

    // Entry i of the URL list, or an empty text when there is no such entry.
    QString getURL(int i) const { return i >= 0 && i < urls.size() ? urls.at(i) : QString(); }
};

// Downloads and reads a playlist; gives its stream URLs, or an empty list. The station library
// provides it: the engine does not parse playlists itself.
using PlaylistFetcher = std::function<QStringList(const QString& playlistUrl)>;
