// What this test process plays into the PulseAudio null sink, recorded from the monitor of its
// own sink input (other programs on the same sink stay out), and the silent gaps in it.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QtEndian>

// The newest sink input of this process; empty while it has none.
inline QString ownSinkInput()
{
    QProcess pactl;
    pactl.start("pactl", {"list", "sink-inputs"});
    pactl.waitForFinished(10000);
    QString index, newest;
    const QString mine = QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    for (const QString& line : QString::fromUtf8(pactl.readAll()).split('\n')) {
        if (line.startsWith("Sink Input #"))
            index = line.mid(12).trimmed();
        else if (line.trimmed() == mine && (newest.isEmpty() || index.toInt() > newest.toInt()))
            newest = index;
    }
    return newest;
}

// 16-bit stereo at 44100 Hz. Call take() from the test's waits (the event loop runs there).
class SinkRecorder {
public:
    static constexpr int kRate = 44100;
    static constexpr int kFrameBytes = 4;

    ~SinkRecorder()
    {
        proc_.kill();
        proc_.waitForFinished(5000);
    }
    bool start(const QString& sinkInput)
    {
        proc_.start("parec", {"-d", "testsink.monitor", "--monitor-stream=" + sinkInput, "--format=s16le",
                              "--rate=" + QString::number(kRate), "--channels=2", "--raw"});
        return proc_.waitForStarted(5000);
    }
    void take() { pcm_ += proc_.readAllStandardOutput(); }
    double seconds() const { return double(pcm_.size()) / (kRate * kFrameBytes); }
    const QByteArray& pcm() const { return pcm_; }

private:
    QProcess proc_;
    QByteArray pcm_;
};

struct SilentGap {
    double start;   // seconds into the recording
    double length;  // seconds
};

// Runs of near-silence (every sample of the first channel within 1 % of full scale) longer than
// 3 ms between the first and the last sound: the dropouts a listener hears in a continuous tone,
// counted as tests/tools/tonecheck.py counts them.
inline QList<SilentGap> silentGaps(const QByteArray& pcm, int rate = SinkRecorder::kRate)
{
    const int threshold = 328;  // 1 % of full scale
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    const qint64 frames = pcm.size() / SinkRecorder::kFrameBytes;
    QList<SilentGap> gaps;
    bool soundSeen = false;
    qint64 quietSince = -1;
    for (qint64 i = 0; i < frames; ++i) {
        const int v = qFromLittleEndian(samples[2 * i]);
        if (std::abs(v) <= threshold) {
            if (quietSince < 0)
                quietSince = i;
            continue;
        }
        if (soundSeen && quietSince >= 0 && i - quietSince > rate * 3 / 1000)
            gaps.append({double(quietSince) / rate, double(i - quietSince) / rate});
        soundSeen = true;
        quietSince = -1;
    }
    return gaps;
}
