// The loudness each station was last measured at, kept in a small file of the data folder and
// keyed by the stream's URL (not the station list, which the user edits), so that a station
// heard before starts at its gain instead of sliding to it. One "LUFS<tab>URL" line per station,
// the most recent last; the oldest go beyond kMaxEntries.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class LoudnessCache {
public:
    static constexpr int kMaxEntries = 1000;

    // `filePath` empty: nothing is remembered.
    explicit LoudnessCache(QString filePath = QString());

    std::optional<float> loudness(const QString& url);
    // Stores and writes the file at once (a crash loses nothing measured before it).
    void remember(const QString& url, float lufs);

private:
    void load();
    void save() const;

    QString path;
    bool loaded = false;
    QStringList order;  // oldest first
    QHash<QString, float> values;
};
