// Whether a station answers at all, asked in the background while the alarm's tone sounds: the
// Player plays one thing at a time, so the station is only handed back to it once its server
// answers again. A plain socket rather than Qt's HTTP client, which refuses the "ICY 200 OK"
// status line that many station servers still send.
#pragma once

#include <QObject>
#include <functional>

#include "stationsource.h"

class StationProbe : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10000;

    explicit StationProbe(QObject* parent = nullptr);

    // Asks the station's URLs in order; `done(true)` as soon as one answers with a success or
    // redirect status, `done(false)` when none does. A running probe is replaced.
    void probe(const StationSource& station, std::function<void(bool)> done);
    void abort();

    // The status line of an answer says the station is there (HTTP 2xx/3xx, ICY 200).
    static bool answers(const QByteArray& statusLine);

private:
    void tryUrl(int index);

    StationSource station_;
    std::function<void(bool)> done_;
    quint64 generation_ = 0;
};
