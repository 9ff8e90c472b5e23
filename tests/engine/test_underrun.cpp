// The Player on its own, with no window, when the sound runs short: a server that delivers less
// than the stream's rate makes a few long pauses (buffering, told to views) instead of a stutter,
// and a stream that stops delivering without closing is lost and reconnected. Real servers (the
// tests' ICY server, paced; a live HLS playlist that never grows), real sound recorded from this
// process's own input at the PulseAudio null sink. Needs the services of tests/tools/services.sh.
#include <QtTest>

#include <QElapsedTimer>
#include <QMetaEnum>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "bass.h"
#include "audiosession.h"
#include "player.h"
#include "../support/playertest.h"
#include "../support/sinkrecorder.h"
#include "../support/testports.h"

namespace {

// What a loaded machine may add to a bound before the bound says something about the Player.
const qint64 kSlackMs = 3000;

// A test server whose log lines are kept with the time they came, on the test's clock.
class Server {
public:
    struct Line {
        qint64 ms;
        QString text;
    };

    bool start(const QString& program, const QStringList& args, const QElapsedTimer& clock)
    {
        clock_ = &clock;
        QObject::connect(&proc_, &QProcess::readyReadStandardError, [this] { collect(); });
        proc_.start(program, args);
        return proc_.waitForStarted(5000);
    }
    ~Server()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(3000))
            proc_.kill();
    }
    QString firstLine() { return proc_.waitForReadyRead(10000) ? QString::fromUtf8(proc_.readLine()) : QString(); }
    // Times of the lines matching `pattern` at or after `since`.
    QList<qint64> times(const QString& pattern, qint64 since = 0)
    {
        collect();
        QList<qint64> out;
        const QRegularExpression re(pattern);
        for (const Line& line : lines_)
            if (line.ms >= since && re.match(line.text).hasMatch())
                out << line.ms;
        return out;
    }
    QString log() const
    {
        QString out;
        for (const Line& line : lines_)
            out += QString("%1 ms %2\n").arg(line.ms).arg(line.text);
        return out;
    }

private:
    void collect()
    {
        pending_ += QString::fromUtf8(proc_.readAllStandardError());
        int end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            lines_.append({clock_->elapsed(), pending_.left(end)});
            pending_.remove(0, end + 1);
        }
    }

    QProcess proc_;
    const QElapsedTimer* clock_ = nullptr;
    QString pending_;
    QList<Line> lines_;
};

}  // namespace

class TestUnderrun : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString tools;
    QString longTone;  // two minutes: the paced server never loops within a test
    AudioSession audio;
    Player* player = nullptr;
    QElapsedTimer clock;
    QStringList states;
    QList<qint64> stateMs;
    QList<QPair<qint64, bool>> buffering;  // when the Player said it buffers (true) or goes on

    bool makeFixture(const QStringList& args)
    {
        QProcess ff;
        ff.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + args);
        return ff.waitForFinished(120000) && ff.exitCode() == 0;
    }

    // When the Player entered `state` at or after `since`.
    QList<qint64> stateTimes(const QString& state, qint64 since) const
    {
        QList<qint64> out;
        for (int i = 0; i < states.size(); ++i)
            if (states[i] == state && stateMs[i] >= since)
                out << stateMs[i];
        return out;
    }

    static bool reachable(int port)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        return socket.waitForConnected(500);
    }

    QString dump() const
    {
        QString out = "states:";
        for (int i = 0; i < states.size(); ++i)
            out += QString(" %1 ms %2;").arg(stateMs[i]).arg(states[i]);
        out += "\nbuffering:";
        for (const auto& b : buffering)
            out += QString(" %1 ms %2;").arg(b.first).arg(b.second ? "on" : "off");
        return out;
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(keepMessage);
        tools = qEnvironmentVariable("SONETRA_TOOLS");
        QVERIFY2(!tools.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY(work.isValid());
        longTone = work.filePath("tone.mp3");
        QVERIFY(makeFixture({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=120", "-ac", "2",
                             "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", longTone}));

        QVERIFY(audio.prepare(QString()));  // the HLS segments carry AAC
        QVERIFY2(audio.start(), qPrintable(QString::number(AudioSession::lastError())));
        player = new Player();
        audio.attach(player);
        clock.start();
        connect(player, &Player::stateChanged, this, [this](Player::State s) {
            states << stateName(s);
            stateMs << clock.elapsed();
        });
        connect(player, &Player::bufferingChanged, this,
                [this](bool on) { buffering.append({clock.elapsed(), on}); });
    }

    void cleanupTestCase()
    {
        audio.release();
        delete player;
    }

    void init()
    {
        player->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!player->openRunning(), 10000);
        states.clear();
        stateMs.clear();
        buffering.clear();
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup()
    {
        player->stop();
        if (QTest::currentTestFailed()) {
            QMutexLocker lock(&g_logMutex);
            fprintf(stderr, "---- %s\n---- Player log ----\n%s\n----\n", qPrintable(dump()),
                    qPrintable(g_log.join('\n')));
        }
    }

    // A link that delivers 90 % of the rate: the buffer lasts about 40 s, then runs dry. The
    // sound then pauses until the buffer holds the prebuffer share again, instead of a dropout
    // for every missing piece (about one a second before).
    void slow_server_pauses_to_rebuffer_instead_of_stuttering()
    {
        Server server;
        QVERIFY(server.start("python3", {tools + "/icyserver.py", "--port", "0", "--file", longTone,
                                         "--max-seconds", "600", "--rate-factor", "0.9"}, clock));
        const int port = listeningPort(server.firstLine().toUtf8());
        QVERIFY(port > 0);
        player->play({"Slow link", {QString("http://127.0.0.1:%1/").arg(port)}, {}});
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Playing, qPrintable(dump()), 20000);

        QString input;
        QTRY_VERIFY_WITH_TIMEOUT(!(input = ownSinkInput()).isEmpty(), 10000);
        SinkRecorder sink;
        QVERIFY(sink.start(input));
        // Until the first underrun (the buffer holds about 4 s, drained by 0.4 s each 4 s), and
        // then 40 s more (plus the recorder's own lag).
        QElapsedTimer waited;
        waited.start();
        while (buffering.isEmpty() && waited.elapsed() < 90000) {
            QTest::qWait(100);
            sink.take();
        }
        QVERIFY2(!buffering.isEmpty(), qPrintable("the buffer never ran dry\n" + dump()));
        const double firstUnderrunAt = sink.seconds();
        while (sink.seconds() < firstUnderrunAt + 42 && waited.elapsed() < 160000) {
            QTest::qWait(100);
            sink.take();
        }

        // The Player said so, as a view sees it, and never left Playing for it.
        QCOMPARE(states, QStringList({"Connecting", "Prebuffering", "Playing"}));
        QCOMPARE(buffering.first().second, true);
        QVERIFY2(buffering.size() >= 2 && !buffering.at(1).second, qPrintable(dump()));
        QVERIFY(player->underruns() >= 1);
        {
            QMutexLocker lock(&g_logMutex);
            QVERIFY(!g_log.filter("The buffer ran dry (underrun 1 of this stream)").isEmpty());
        }

        // What the listener heard: the first underrun is one long pause, and the 40 s after it
        // hold at most two more.
        const QList<SilentGap> gaps = silentGaps(sink.pcm());
        QString heard;
        for (const SilentGap& gap : gaps)
            heard += QString(" %1 s (%2 ms);").arg(gap.start, 0, 'f', 2).arg(int(gap.length * 1000));
        QVERIFY2(!gaps.isEmpty(), "no pause in the recording");
        const SilentGap first = gaps.first();
        QVERIFY2(first.length >= 1.0, qPrintable("a short dropout, not a pause:" + heard));
        int later = 0;
        for (const SilentGap& gap : gaps)
            if (gap.start > first.start && gap.start <= first.start + 40)
                ++later;
        QVERIFY2(later <= 2, qPrintable(QString("%1 dropouts within 40 s of the first:").arg(later) + heard));
        QVERIFY2(sink.seconds() > first.start + first.length + 20, qPrintable("the sound did not go on:" + heard));
    }

    void stalled_stream_is_lost_and_reconnected_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ICY relay that keeps its socket open") << "icy";
        QTest::newRow("live HLS playlist whose next segment never comes") << "hls";
    }

    // No new audio for the network time-out while the station plays: the reconnect road takes
    // over, whatever the protocol. The last audio may wait in the server's socket until the
    // download buffer has room for it, up to the buffer's own length.
    void stalled_stream_is_lost_and_reconnected()
    {
        QFETCH(QString, kind);
        Server server;
        QString url, lastAudio;
        if (kind == "icy") {
            QVERIFY(server.start("python3", {tools + "/icyserver.py", "--port", "0", "--file", longTone,
                                             "--max-seconds", "600", "--stall-after", "8"}, clock));
            const int port = listeningPort(server.firstLine().toUtf8());
            QVERIFY(port > 0);
            url = QString("http://127.0.0.1:%1/").arg(port);
            lastAudio = "^STALL";
        } else {
            // Three segments of two seconds, and no end: FFmpeg's reader waits for a fourth for
            // ever, reloading the playlist.
            const QString hls = work.filePath("hls");
            QVERIFY(QDir().mkpath(hls));
            QVERIFY(makeFixture({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2",
                                 "-c:a", "aac", "-b:a", "96k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                 "-hls_flags", "omit_endlist", "-hls_segment_filename", hls + "/seg%d.ts",
                                 hls + "/live.m3u8"}));
            const int port = freePort();
            QVERIFY(server.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1",
                                             "--directory", hls}, clock));
            QTRY_VERIFY_WITH_TIMEOUT(reachable(port), 10000);
            url = QString("http://127.0.0.1:%1/live.m3u8").arg(port);
            lastAudio = "GET /seg\\d+\\.ts";
        }
        const qint64 bufferMs = qint64(BASS_GetConfig(BASS_CONFIG_NET_BUFFER));
        const qint64 timeoutMs = qint64(BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT));

        player->play({"Stalling", {url}, {}});
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Playing, qPrintable(dump() + server.log()), 20000);
        const qint64 playingAt = stateTimes("Playing", 0).first();

        // Lost through the one road: reconnecting, and after the first pause a new attempt.
        const qint64 bound = timeoutMs + bufferMs + 500 + kSlackMs;
        QTRY_VERIFY2_WITH_TIMEOUT(stateTimes("Connecting", playingAt).size() > 0,
                                  qPrintable(dump() + "\n" + server.log()), int(bound + 30000));
        // The last audio that came before the attempt: the ICY server's stall, the HLS reader's
        // last segment.
        const QList<qint64> audio = server.times(lastAudio);
        QVERIFY2(!audio.isEmpty(), qPrintable(server.log()));
        qint64 stalledAt = audio.first();
        for (qint64 t : audio)
            if (t < stateTimes("Reconnecting", playingAt).first())
                stalledAt = t;
        const qint64 reconnectedAt = stateTimes("Connecting", playingAt).first();
        QVERIFY2(reconnectedAt - stalledAt <= bound,
                 qPrintable(QString("a new attempt %1 ms after the last audio (bound %2 ms)\n")
                                .arg(reconnectedAt - stalledAt)
                                .arg(bound) +
                            dump() + "\n" + server.log()));
        QCOMPARE(states.mid(0, 5), QStringList({"Connecting", "Prebuffering", "Playing", "Reconnecting", "Connecting"}));
    }
};

QTEST_GUILESS_MAIN(TestUnderrun)
#include "test_underrun.moc"
