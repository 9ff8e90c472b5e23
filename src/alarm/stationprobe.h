// Whether a station answers at all, asked in the background while the alarm's tone sounds: the
// Player plays one thing at a time, so the station is only handed back to it once its server
// sends audio again.
#pragma once

#include <QObject>
#include <functional>

#include "stationsource.h"

class QNetworkAccessManager;

class StationProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;

    explicit StationProbe(QObject* parent = nullptr);

    // The network access (for its proxy); the probe makes its own when none is given.
    void setNetworkAccess(QNetworkAccessManager* manager) { manager_ = manager; }

    // Asks the station's URLs in order; `done(true)` as soon as one answers with a success status
    // and data, `done(false)` when none does. A running probe is replaced.
    void probe(const StationSource& station, std::function<void(bool)> done);
    void abort();

private:
    void tryUrl(int index);

    QNetworkAccessManager* manager_ = nullptr;
    StationSource station_;
    std::function<void(bool)> done_;
    quint64 generation_ = 0;
};
