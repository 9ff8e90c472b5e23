/*
 * Maps a stream URL to its last measured loudness, in memory and in a text file. Lookups and
 * updates both go through load(), which reads the file once; remember() then moves the URL to the
 * newest end, drops the oldest entries and rewrites the whole file. The list and the hash must
 * hold the same URLs, because eviction and saving walk the list and look up the hash.
 */
#include "loudnesscache.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

#include <cmath>

LoudnessCache::LoudnessCache(QString filePath) : path(std::move(filePath)) {}

std::optional<float> LoudnessCache::loudness(const QString& url)
{
    load();
    const auto it = values.constFind(url);
    if (it == values.constEnd())
        return std::nullopt;
    return it.value();
}

void LoudnessCache::remember(const QString& url, float lufs)
{
    if (path.isEmpty() || url.isEmpty() || !std::isfinite(lufs))
        return;
    load();
    order.removeOne(url);
    order.append(url);
    values.insert(url, lufs);
    while (order.size() > kMaxEntries)
        values.remove(order.takeFirst());
    save();
}

void LoudnessCache::load()
{
    if (loaded || path.isEmpty())
        return;
    // Set before the open, so that a missing file is not tried again on every lookup.
    loaded = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;  // no file yet: no station heard
    int refused = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const int tab = line.indexOf('\t');
        bool ok = false;
        // "-14.20", a tab and a URL give -14.2; without a tab ok stays false and the line is
        // refused.
        const float lufs = tab > 0 ? line.left(tab).toFloat(&ok) : 0.0f;
        const QString url = line.mid(tab + 1);
        if (!ok || !std::isfinite(lufs) || url.isEmpty()) {
            if (!line.isEmpty())
                ++refused;
            continue;
        }
        // A URL listed twice keeps its later value and place.
        order.removeOne(url);
        order.append(url);
        values.insert(url, lufs);
    }
    if (refused > 0)
        qDebug() << "Loudness cache" << path << ": ignored" << refused << "unreadable lines";
}

void LoudnessCache::save() const
{
    // The old file is replaced only by commit(), so a failed write leaves it intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "Cannot write the loudness cache" << path << ":" << file.errorString();
        return;
    }
    for (const QString& url : order)
        file.write(QString::number(values.value(url), 'f', 2).toUtf8() + '\t' + url.toUtf8() + '\n');
    if (!file.commit())
        qDebug() << "Cannot write the loudness cache" << path << ":" << file.errorString();
}
