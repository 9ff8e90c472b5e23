// The worker: one thread per stream open, so that the library's blocking connect never stalls
// the GUI. It owns nothing but its own open: it creates the stream, sets its volume and reports
// the result through a queued signal, tagged with the generation of the start it belongs to.
// Its abort flag ends the open at once; the player sets it when the user moves on.
#pragma once

#include <QString>
#include <QThread>
#include <atomic>

#include "bass.h"

// The name is the one the rest of the project knows the open worker by.
class MyThread : public QThread {
    Q_OBJECT
public:
    MyThread(QString url, float volume, quint64 generation);

    const QString url;
    const float volume;
    const quint64 generation;

    // Asks the open in progress to give up; safe from any thread, returns at once.
    void abort() { aborted = true; }

    void OpenURL();

signals:
    // Exactly one of these per run. A stream handed over by PlaybackStarts belongs to the
    // receiver, which frees it when the start it was meant for is over.
    void PlaybackStarts(quint64 generation, HSTREAM stream);
    // reason: the library's words for what went wrong ("connection refused").
    void ConnectionStartFailed(quint64 generation, int errorCode, const QString& reason);

protected:
    void run() override { OpenURL(); }

private:
    std::atomic<bool> aborted{false};
};
