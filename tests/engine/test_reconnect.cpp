// A station whose server goes away while it plays: the Player keeps trying, with pauses that grow,
// until the server is back or the user stops it; a change of the machine's network cuts the pause
// short. Real Icecast (a private one the test takes down and brings back), real sound to the null
// sink. Needs the PulseAudio of tests/tools/services.sh (its env file sourced).
#include <QtTest>

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <unistd.h>

#include "bass.h"
#include "audiosession.h"
#include "player.h"
#include "../support/playertest.h"

namespace {

struct Event {
    qint64 ms;
    QString kind;
    QString text;
};

}  // namespace

class TestReconnect : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString script;
    QString serverDir;
    QString url;
    AudioSession audio;
    Player* player = nullptr;
    QElapsedTimer clock;
    QList<Event> events;

    void record(const QString& kind, const QString& text) { events.append({clock.elapsed(), kind, text}); }

    QString dump() const
    {
        QString out;
        for (const Event& e : events)
            out += QString("%1 ms %2: %3\n").arg(e.ms).arg(e.kind, e.text);
        return out;
    }

    QList<qint64> times(const QString& kind, const QString& text, qint64 since) const
    {
        QList<qint64> out;
        for (const Event& e : events)
            if (e.ms >= since && e.kind == kind && e.text == text)
                out << e.ms;
        return out;
    }

    bool server(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(script, args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool startServer() { return server({"start", serverDir, url.section(':', 2).section('/', 0, 0)}); }
    bool stopServer() { return server({"stop", serverDir}); }

    int stationLines() const
    {
        QFile f(work.filePath("history.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(f.readAll()).count(QRegularExpression("\n\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d     Outage\n"));
    }

    // Playing, and the sound really flows again: the stream's level is above silence.
    void verifySoundFlows(int withinMs)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Playing, qPrintable(dump()), withinMs);
        QTRY_VERIFY2_WITH_TIMEOUT(player->signal() > 0.05f, qPrintable(dump()), 10000);
    }

    // Played, then the server went away: the Player is between attempts.
    qint64 playThenLoseTheServer()
    {
        player->play({"Outage", {url}, {}});
        verifySoundFlows(20000);
        const qint64 lost = clock.elapsed();
        if (!stopServer())
            return -1;
        return lost;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY(work.isValid());
        script = QFINDTESTDATA("outage_icecast.sh");
        QVERIFY(!script.isEmpty());
        serverDir = work.filePath("icecast");
        QVERIFY(QDir().mkpath(serverDir));
        // Icecast drops to its own user when started by root; it must reach its folder.
        QFile::setPermissions(work.path(), QFile::permissions(work.path()) | QFile::ExeOther | QFile::ReadOther);
        QFile::setPermissions(serverDir, QFile::permissions(serverDir) | QFile::ExeOther | QFile::ReadOther);
        url = QString("http://127.0.0.1:%1/tone.mp3").arg(freePort());
        QVERIFY(startServer());

        QVERIFY2(audio.start(), qPrintable(QString::number(AudioSession::lastError())));
        player = new Player();
        audio.attach(player);
        player->setHistoryFile(work.filePath("history.txt"));
        clock.start();
        connect(player, &Player::stateChanged, this, [this](Player::State s) { record("state", stateName(s)); });
        connect(player, &Player::connectingTo, this, [this](const QString& u) { record("connecting", u); });
    }

    void cleanupTestCase()
    {
        audio.release();
        delete player;
        stopServer();
    }

    void init()
    {
        player->stop();
        if (!QFile::exists(serverDir + "/icecast.pid"))
            QVERIFY(startServer());
        events.clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            fprintf(stderr, "---- Player signals ----\n%s----\n", qPrintable(dump()));
    }

    // The server is down for 20 s: the Player never gives up, waits longer between attempts as
    // they fail, and plays again soon after the server is back. The history has the station once:
    // a reconnect is not a start of the listener's.
    void server_down_for_twenty_seconds_then_back()
    {
        const int linesBefore = stationLines();
        const qint64 lost = playThenLoseTheServer();
        QVERIFY(lost >= 0);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Reconnecting, qPrintable(dump()), 30000);
        const qint64 reconnecting = times("state", "Reconnecting", lost).value(0);

        QTest::qWait(int(qMax<qint64>(0, 20000 - (clock.elapsed() - lost))));
        // Never ended on its own, never passed through the stopped state, and kept trying.
        const QList<qint64> waits = times("state", "Reconnecting", lost);
        QVERIFY2(waits.size() >= 2, qPrintable(dump()));
        QVERIFY2(times("state", "Failed", lost).isEmpty() && times("state", "Stopped", lost).isEmpty(),
                 qPrintable(dump()));
        const QList<qint64> attempts = times("connecting", url, reconnecting);
        QVERIFY2(attempts.size() >= 3, qPrintable(dump()));
        // The pauses grow: the last gap is longer than the first.
        QVERIFY2(attempts.last() - attempts[attempts.size() - 2] > attempts[1] - attempts[0], qPrintable(dump()));
        QCOMPARE(stationLines(), linesBefore + 1);

        const qint64 back = clock.elapsed();
        QVERIFY(startServer());
        verifySoundFlows(35000);
        qInfo() << "sound back" << clock.elapsed() - back << "ms after the server";
        QCOMPARE(stationLines(), linesBefore + 1);
    }

    // Stop between two attempts ends them: nothing runs, nothing is tried any more.
    void stop_while_waiting_ends_the_attempts()
    {
        QVERIFY(playThenLoseTheServer() >= 0);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Reconnecting, qPrintable(dump()), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Reconnecting && times("connecting", url, 0).size() >= 2,
                                  qPrintable(dump()), 15000);
        player->stop();
        QCOMPARE(player->state(), Player::State::Stopped);
        QVERIFY(!player->isReconnecting());
        QVERIFY(!player->isPlaying());
        QVERIFY2(player->idle(), "something is still scheduled");
        const int tried = times("connecting", url, 0).size();
        QTest::qWait(5000);
        QCOMPARE(times("connecting", url, 0).size(), tried);
        QCOMPARE(player->state(), Player::State::Stopped);
    }

    // A network change (here: an address added to the loopback interface) while the Player waits
    // out a long pause starts the next attempt at once.
    void network_change_cuts_the_pause_short()
    {
        if (geteuid() != 0)
            QSKIP("adding an address to an interface needs root");
        QVERIFY(playThenLoseTheServer() >= 0);
        // Wait until the pause before the next attempt is at least 16 s.
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Reconnecting &&
                                      player->reconnectPause() >= 16000,
                                  qPrintable(dump()), 60000);
        QVERIFY(startServer());
        // Without the change, the next attempt would still be seconds away.
        QVERIFY2(player->reconnectPauseLeft() > 8000,
                 qPrintable(QString("the server took too long to start: %1 ms of the pause left")
                                .arg(player->reconnectPauseLeft())));
        const qint64 changed = clock.elapsed();
        QVERIFY(QProcess::execute("ip", {"addr", "add", "127.0.0.77/8", "dev", "lo"}) == 0);
        QProcess::execute("ip", {"addr", "del", "127.0.0.77/8", "dev", "lo"});
        QTRY_VERIFY2_WITH_TIMEOUT(!times("connecting", url, changed).isEmpty(), qPrintable(dump()), 4000);
        verifySoundFlows(20000);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestReconnect test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reconnect.moc"
