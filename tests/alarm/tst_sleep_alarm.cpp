// The sleep timer and the alarms driving the real Player, on a clock the test moves: levels as
// they reach the PulseAudio null sink (the fade of the sleep timer falls, the alarm's rises), the
// fall-back tone when the station cannot be played, snooze, a suspend over the alarm time and a
// change of the time zone. Needs the services of tests/tools/services.sh (its env file sourced).
#include <QtTest>

#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>

#include "alarmclock.h"
#include "alarmstore.h"
#include "audiosession.h"
#include "player.h"
#include "sleeptimer.h"
#include "stationprobe.h"
#include "toneserver.h"
#include "../support/playertest.h"
#include "../support/testports.h"
#include "../support/sinkrecorder.h"
#include "manualclock.h"

namespace {

// Built before main() runs, so nothing can check it there; initTestCase() fails the run if the
// system has no data for this zone.
const QTimeZone berlin("Europe/Berlin");

// Takes the wall time in Berlin, not a fixed offset: 07:00 is UTC+1 on 24 March 2026 but UTC+2 on
// 29 March, after the change to summer time.
QDateTime berlinTime(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
}

// The loudest sample of the last `seconds` of the recording, 0..1 of full scale.
double peakOfLast(const SinkRecorder& sink, double seconds)
{
    const QByteArray& pcm = sink.pcm();
    // The division drops a frame of which only a part has arrived.
    const qint64 frames = pcm.size() / SinkRecorder::kFrameBytes;
    // A recording shorter than the window is read from its start. An empty one gives no frames at
    // all, and the peak is 0.
    const qint64 first = qMax<qint64>(0, frames - qint64(seconds * SinkRecorder::kRate));
    const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
    int peak = 0;
    // Only the first of the two interleaved samples of each frame counts. The sample becomes an
    // int before abs(), so -32768 gives 32768, which is 1.0 after the division.
    for (qint64 i = first; i < frames; ++i)
        peak = qMax(peak, std::abs(int(qFromLittleEndian(samples[2 * i]))));
    return peak / 32768.0;
}

}  // namespace

// All tests share one Player and one AudioSession, and init() brings the player back to a known
// state before each. A test makes its own ManualClock, which moves only when told to, while sound,
// network and processes run in real time. So a fade stands still while its level is being
// measured, however long the recording takes.
class TestSleepAlarm : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    // Base address of the streaming server, read from the environment in initTestCase(); mp3() and
    // ogg() append their mount to it.
    QString icecast;
    QString tools;
    AudioSession audio;
    // Stays null until initTestCase() has passed its checks. Deleting a null pointer does nothing,
    // so cleanupTestCase() also works after an early failure.
    Player* player = nullptr;

    StationSource mp3() const { return {"Icecast MP3", {icecast + "/test.mp3"}, {}}; }
    StationSource ogg() const { return {"Icecast Ogg", {icecast + "/test.ogg"}, {}}; }

    // Waits up to 20 s of real time; the test's clock does not move. The title is compared as well
    // as the state, because the player may still be in Playing with the former station. On a
    // timeout the macro marks the test as failed and returns from this helper, not from the test
    // that called it.
    void waitPlaying(const QString& title)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Playing && player->station().title == title,
                                  qPrintable(QString("%1 %2").arg(stateName(player->state()), player->station().title)),
                                  20000);
    }

    // The level at the sink once a change has come through the output (its latency is well below
    // the half second waited).
    double levelNow(SinkRecorder& sink)
    {
        // The window of 0.25 s read below begins about 450 ms after the call, so sound from before
        // the change is left out.
        QTest::qWait(700);
        sink.take();
        return peakOfLast(sink, 0.25);
    }

    // Waits for this process's stream to turn up at the sound server, then records that stream
    // alone, not the whole sink. Gives false when none appears within 10 s, so callers wrap it in
    // QVERIFY.
    bool startRecorder(SinkRecorder& sink)
    {
        QString input;
        QElapsedTimer waited;
        waited.start();
        while ((input = ownSinkInput()).isEmpty() && waited.elapsed() < 10000)
            QTest::qWait(100);
        return !input.isEmpty() && sink.start(input);
    }

    // The tests rely on these values: a level of 80 percent must show as a player volume of 0.8,
    // and a fade of 60 s is half way up after 30 s. With weekdays left at 0 the alarm rings once
    // and is then switched off.
    AlarmRule rule(const QTime& time, int weekdays = 0) const
    {
        AlarmRule alarm;
        alarm.id = "test";
        alarm.time = time;
        alarm.weekdays = weekdays;
        alarm.station = mp3();
        alarm.levelPercent = 80;
        alarm.fadeSeconds = 60;
        return alarm;
    }

private slots:
    void initTestCase()
    {
        // From here on messages are collected, so that cleanup() can print them when a test has
        // failed.
        g_previousHandler = qInstallMessageHandler(keepMessage);
        icecast = qEnvironmentVariable("SONETRA_ICECAST");
        tools = qEnvironmentVariable("SONETRA_TOOLS");
        // QtTest runs no test function once initTestCase() has failed, so missing services give
        // this one message instead of a timeout in each test.
        QVERIFY2(!icecast.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY(berlin.isValid());
        // The session has to be up before the Player is made, and the Player has to exist before
        // it can be attached.
        QVERIFY2(audio.start(), qPrintable(QString::number(AudioSession::lastError())));
        player = new Player();
        audio.attach(player);
    }

    void cleanupTestCase()
    {
        // Released first, while the attached player still exists.
        audio.release();
        delete player;
    }

    void init()
    {
        player->stop();
        // A test that failed or ended in the middle of a fade would otherwise leave the next one
        // with a lowered level.
        player->setFadeLevel(1);
        // An open still under way from the last test could change the player's state during the
        // next one.
        QTRY_VERIFY_WITH_TIMEOUT(!player->openRunning(), 10000);
        // Cleared last and under the lock that cleanup() takes too, so the log printed on a
        // failure begins with this test and not with the stopping of the one before.
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup()
    {
        player->stop();
        if (QTest::currentTestFailed()) {
            QMutexLocker lock(&g_logMutex);
            fprintf(stderr, "---- Player log ----\n%s\n----\n", qPrintable(g_log.join('\n')));
        }
    }

    void sleep_timer_fades_over_the_last_30_seconds_then_stops()
    {
        ManualClock clock(berlinTime(2026, 3, 23, 23, 0));
        player->setVolume(0.8f);
        // Created after setVolume(), so the test's own change is not counted and the count of 0
        // checked further down speaks for the fade alone.
        QSignalSpy volumes(player, &Player::volumeChanged);
        player->play(mp3());
        waitPlaying("Icecast MP3");
        SleepTimer timer(player, &clock);
        QSignalSpy remaining(&timer, &SleepTimer::remainingChanged);
        QSignalSpy finished(&timer, &SleepTimer::finished);
        QSignalSpy quit(&timer, &SleepTimer::quitRequested);
        timer.setQuitAtEnd(true);
        timer.start(1);
        QCOMPARE(timer.secondsLeft(), 60);

        SinkRecorder sink;
        QVERIFY(startRecorder(sink));
        clock.advance(29000);  // 31 s left: no fade yet
        const double full = levelNow(sink);
        // The later checks divide by this level, so it must be clearly above silence.
        QVERIFY2(full > 0.02, qPrintable(QString::number(full)));
        QList<double> levels{full};
        for (int left = 25; left > 0; left -= 5) {
            // The first step goes from 31 s to 25 s left and so takes 6 s; the others take 5 s.
            // The list then holds the full level followed by those at 25, 20, 15, 10 and 5 s left.
            clock.advance(left == 25 ? 6000 : 5000);
            QCOMPARE(timer.secondsLeft(), left);
            levels << levelNow(sink);
        }
        QString heard;
        for (double l : levels)
            heard += QString(" %1").arg(l / full, 0, 'f', 2);
        for (int i = 1; i < levels.size(); ++i)
            QVERIFY2(levels[i] < levels[i - 1], qPrintable("the level did not fall:" + heard));
        // Linear in the last 30 s: at 15 s left about half.
        QVERIFY2(std::abs(levels[3] / full - 0.5) < 0.15, qPrintable(heard));
        // With 5 s left a linear fade is at 5/30, about 0.17 of the full level; the limit leaves
        // room for the spread of the measurement.
        QVERIFY2(levels.last() / full < 0.25, qPrintable(heard));
        // Playback has to last through the whole fade; only the final 5 s below may end it.
        QCOMPARE(player->state(), Player::State::Playing);

        clock.advance(5000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(quit.count(), 1);
        QCOMPARE(player->state(), Player::State::Stopped);
        QVERIFY(!timer.isRunning());
        // The fade left the volume alone: no change was announced and the next station plays
        // at the volume the listener set.
        QCOMPARE(player->volume(), 0.8f);
        QCOMPARE(volumes.count(), 0);
        // Nothing of ours reaches the sink any more; should the output stay open a while, it
        // carries silence.
        QElapsedTimer closing;
        // The output closes in real time, so this wait uses a real timer and not the test's clock.
        closing.start();
        while (!ownSinkInput().isEmpty() && closing.elapsed() < 3000)
            QTest::qWait(100);
        if (!ownSinkInput().isEmpty()) {
            SinkRecorder stopped;
            QVERIFY(startRecorder(stopped));
            QVERIFY2(levelNow(stopped) < 0.005, "sound after the sleep timer stopped playback");
        }

        // The countdown went second by second down to 0.
        QList<int> seconds;
        for (const QList<QVariant>& args : remaining)
            seconds << args.first().toInt();
        QCOMPARE(seconds.first(), 60);
        QCOMPARE(seconds.last(), 0);
        // The second 45 lies inside the single step of 29 s above, so it appears only if the
        // countdown is reported along the way and not just at the end of a step.
        QVERIFY(seconds.contains(45) && seconds.contains(31) && seconds.contains(1));
        // The same value twice in a row is accepted; only a rise is an error.
        for (int i = 1; i < seconds.size(); ++i)
            QVERIFY2(seconds[i] <= seconds[i - 1], "the countdown went back");

        // Shows that the fade level itself went back to full at the end. The volume checked above
        // would not reveal it, since the fade does not go through the volume.
        player->play(mp3());
        waitPlaying("Icecast MP3");
        SinkRecorder after;
        QVERIFY(startRecorder(after));
        QVERIFY2(levelNow(after) > full * 0.8, "the next station started faded");
    }

    void sleep_timer_keeps_running_across_a_station_change_and_cancel_restores_the_level()
    {
        ManualClock clock(berlinTime(2026, 3, 23, 23, 0));
        player->setVolume(0.8f);
        player->play(mp3());
        waitPlaying("Icecast MP3");
        SleepTimer timer(player, &clock);
        timer.start(1);
        // 15 of the 30 s of the fade remain, so the level is at about a half when the station
        // changes, and the new station has to take over that level.
        clock.advance(45000);  // 15 s left: half way down
        player->play(ogg());
        waitPlaying("Icecast Ogg");
        QVERIFY(timer.isRunning());
        QCOMPARE(timer.secondsLeft(), 15);
        SinkRecorder sink;
        QVERIFY(startRecorder(sink));
        const double faded = levelNow(sink);

        QSignalSpy quit(&timer, &SleepTimer::quitRequested);
        // Set before cancel(), so that the count of 0 below shows that a cancelled timer does not
        // ask to quit.
        timer.setQuitAtEnd(true);
        timer.cancel();
        const double restored = levelNow(sink);
        // Going from half to full level doubles the peak; the factor of 1.6 allows for the spread
        // between two measurements. The lower bound keeps silence from passing as a faded station.
        QVERIFY2(faded > 0.01 && restored > faded * 1.6,
                 qPrintable(QString("faded %1, after cancel %2").arg(faded).arg(restored)));
        // Well past the 15 s that were left, so a call that survived the cancel would have stopped
        // the player by now.
        clock.advance(60000);
        QCOMPARE(player->state(), Player::State::Playing);
        QCOMPARE(player->station().title, QString("Icecast Ogg"));
        // Nothing may stay queued on the clock after a cancel, not even a call that would do
        // nothing.
        QCOMPARE(clock.pendingCalls(), 0);
        QCOMPARE(quit.count(), 0);

        // A new start after a cancel counts from the new moment.
        timer.start(15);
        QCOMPARE(timer.secondsLeft(), 900);
        timer.cancel();
        QCOMPARE(timer.secondsLeft(), 0);
    }

    void alarm_rings_its_station_fading_in_and_snoozes()
    {
        ManualClock clock(berlinTime(2026, 3, 24, 6, 59));
        // Differs from the alarm's 80 percent, so the 0.8 checked after the ring can only come
        // from the alarm.
        player->setVolume(0.3f);
        AlarmClock alarms(player, &clock);
        QSignalSpy changed(&alarms, &AlarmClock::alarmsChanged);
        alarms.setAlarms({rule(QTime(7, 0))});
        QCOMPARE(alarms.nextRing(), berlinTime(2026, 3, 24, 7, 0));

        // Stops one second short of 07:00 to show that the alarm does not ring early; the next
        // step reaches the exact time.
        clock.advance(59000);
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Idle);
        clock.advance(1000);
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Ringing);
        // The volume goes to the alarm's level at once, while the rise from silence is made
        // separately, as the levels measured below show.
        QCOMPARE(player->volume(), 0.8f);
        // A once-alarm turns itself off and says so, to be stored.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!changed.first().first().value<QList<AlarmRule>>().first().enabled);
        // An invalid time stands for no ring to come: the only alarm has just switched itself off.
        QVERIFY(!alarms.nextRing().isValid());
        waitPlaying("Icecast MP3");

        SinkRecorder sink;
        QVERIFY(startRecorder(sink));
        // The clock has not moved since the ring began, so this is the very start of the fade,
        // although real seconds went by while the station connected.
        QList<double> levels{levelNow(sink)};
        for (int i = 0; i < 4; ++i) {
            clock.advance(15000);
            levels << levelNow(sink);
        }
        QString heard;
        for (double l : levels)
            heard += QString(" %1").arg(l, 0, 'f', 3);
        QVERIFY2(levels.first() < 0.01, qPrintable("not silent at first:" + heard));
        for (int i = 1; i < levels.size(); ++i)
            QVERIFY2(levels[i] > levels[i - 1], qPrintable("the level did not rise:" + heard));
        // The levels were taken 0, 15, 30, 45 and 60 s into the fade. Index 2 is therefore half
        // way and index 4 the full level.
        QVERIFY2(std::abs(levels[2] / levels[4] - 0.5) < 0.15, qPrintable(heard));
        QVERIFY(!alarms.playingTone());

        alarms.snooze();
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Snoozed);
        QCOMPARE(player->state(), Player::State::Stopped);
        // The 9 minutes are the snooze time when setSnoozeMinutes() has not been called. The alarm
        // is switched off by now, so this time comes from the snooze and not from the schedule.
        QCOMPARE(alarms.nextRing(), clock.now().addSecs(9 * 60));
        clock.advance(9 * 60000 - 1000);
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Snoozed);
        clock.advance(1000);
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Ringing);
        waitPlaying("Icecast MP3");
        alarms.stop();
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Idle);
        QCOMPARE(player->state(), Player::State::Stopped);
        QVERIFY(!alarms.nextRing().isValid());
    }

    // The two rows reach the tone by different paths: a refused connection fails by itself, while
    // a silent server holds the player in Connecting until the alarm's own deadline.
    void alarm_station_unreachable_sounds_the_tone_data()
    {
        QTest::addColumn<bool>("answersNothing");
        QTest::newRow("connection refused, back over HTTP") << false;
        QTest::newRow("server accepts and never answers, back over ICY") << true;
    }

    // Within 20 s of the alarm the shipped tone sounds; once the station answers again it takes over.
    void alarm_station_unreachable_sounds_the_tone()
    {
        QFETCH(bool, answersNothing);
        // Listens in the second row only. Its connections are made but nothing is ever written to
        // them.
        QTcpServer silent;
        int port = 0;
        if (answersNothing) {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
        } else {
            port = freePort();
        }
        const QString mp3File = work.filePath("back.mp3");
        // The first row to run makes the file and the other uses it again, as the directory lasts
        // as long as the test object.
        if (!QFile::exists(mp3File)) {
            QProcess ff;
            ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100:duration=10", "-ac", "2", "-c:a", "libmp3lame",
                                "-b:a", "128k", "-id3v2_version", "0", mp3File});
            QVERIFY(ff.waitForFinished(60000) && ff.exitCode() == 0);
        }

        ManualClock clock(berlinTime(2026, 3, 24, 7, 0));
        player->setVolume(0.5f);
        AlarmClock alarms(player, &clock);
        QSignalSpy notices(&alarms, &AlarmClock::notice);
        AlarmRule dead = rule(QTime(7, 0));
        // Without a fade the tone is at its full level at once and can be measured without moving
        // the clock.
        dead.fadeSeconds = 0;
        dead.station = {"Dead station", {QString("http://127.0.0.1:%1/plain.mp3").arg(port)}, {}};
        alarms.ringNow(dead);
        if (answersNothing) {
            QTest::qWait(1000);
            QCOMPARE(player->state(), Player::State::Connecting);
            QVERIFY(!alarms.playingTone());
            // The deadline runs on the test's clock, so a single step reaches it without a real
            // wait.
            clock.advance(AlarmClock::kStationDeadlineMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(alarms.playingTone(), 10000);
            // The clock has not been advanced, so the tone must have come from the failed
            // connection itself.
            QVERIFY2(clock.now() == berlinTime(2026, 3, 24, 7, 0), "the tone waited for the deadline");
        }
        QVERIFY(alarms.playingTone());
        QCOMPARE(notices.count(), 1);
        QVERIFY(notices.first().first().toString().contains("Dead station"));
        // The title is the one the player has right now, that of the tone, so this waits for the
        // tone to be really playing.
        waitPlaying(player->station().title);
        // Known as the tone, so that the window does not keep it as the last station heard.
        QVERIFY(ToneServer::isTone(player->station()));
        QVERIFY(!ToneServer::isTone(dead.station));
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Ringing);
        SinkRecorder sink;
        QVERIFY(startRecorder(sink));
        QVERIFY2(levelNow(sink) > 0.05, "the tone is not heard");

        // The station is asked again in the background; it stays on the tone while it is away.
        clock.advance(AlarmClock::kRetryMs);
        // The retry is triggered by the test's clock, but the probe works in real time. A silent
        // server uses up the probe's whole timeout, while a refusal comes back quickly.
        QTest::qWait(answersNothing ? StationProbe::kTimeoutMs + 1000 : 1500);
        QVERIFY(alarms.playingTone());
        // Frees the port, because the server started next must answer at the same address the
        // alarm keeps asking.
        silent.close();
        // Back as a plain HTTP server, or as one that answers "ICY 200 OK" as many stations do.
        QProcess server;
        if (answersNothing)
            server.start("python3", {tools + "/icyserver.py", "--port", QString::number(port), "--file", mp3File,
                                     "--max-seconds", "120"});
        else
            server.start("python3", {QFINDTESTDATA("../engine/streamserver.py"), "--port", QString::number(port),
                                     "--file", mp3File, "--max-seconds", "120"});
        QVERIFY(server.waitForStarted(5000));
        // The first line of output is taken as the sign that the server is ready; an early exit
        // ends the wait too.
        QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine() || server.state() != QProcess::Running, 10000);
        clock.advance(AlarmClock::kRetryMs);
        waitPlaying("Dead station");
        QVERIFY(!alarms.playingTone());
        QCOMPARE(alarms.phase(), AlarmClock::Phase::Ringing);
        alarms.stop();
        server.kill();
        server.waitForFinished(3000);
    }

    void listener_taking_over_ends_the_ring()
    {
        ManualClock clock(berlinTime(2026, 3, 24, 7, 0));
        AlarmClock alarms(player, &clock);
        alarms.ringNow(rule(QTime(7, 0)));
        waitPlaying("Icecast MP3");
        clock.advance(30000);
        player->play(ogg());  // the listener picks another station half way through the fade
        // The clock stands still here, so the ring must end because of the change of station and
        // not because of any timer.
        QTRY_COMPARE(alarms.phase(), AlarmClock::Phase::Idle);
        waitPlaying("Icecast Ogg");
        SinkRecorder sink;
        QVERIFY(startRecorder(sink));
        const double level = levelNow(sink);
        clock.advance(60000);
        // The alarm was 30 s into a fade of 60 s. Had it gone on, the level would have about
        // doubled, far outside the 20 percent allowed.
        QVERIFY2(std::abs(levelNow(sink) - level) < level * 0.2, "the alarm's fade went on after the listener took over");
        QVERIFY(level > 0.02);
    }

    void suspend_and_time_changes_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("weekdays");
        QTest::addColumn<QString>("event");  // "suspend" (until `until`), "zone" (to London), "run"
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QDateTime>("nextRing");

        // One bit for each of the seven days, so a next ring always exists and can be checked in
        // each row.
        const int daily = 0x7f;
        const QTimeZone london("Europe/London");
        QTest::newRow("resume 8 minutes late rings and says so")
            << berlinTime(2026, 3, 24, 6, 50) << daily << "suspend" << berlinTime(2026, 3, 24, 7, 8) << true
            << "8 minutes late" << berlinTime(2026, 3, 25, 7, 0);
        QTest::newRow("resume 15 minutes late is missed and logged")
            << berlinTime(2026, 3, 24, 6, 50) << daily << "suspend" << berlinTime(2026, 3, 24, 7, 15) << false
            << "missed" << berlinTime(2026, 3, 25, 7, 0);
        QTest::newRow("resume before the time waits for it")
            << berlinTime(2026, 3, 24, 5, 0) << daily << "suspend" << berlinTime(2026, 3, 24, 6, 59) << false << ""
            << berlinTime(2026, 3, 24, 7, 0);
        // The clocks go forward in this night, so only 8 hours pass between 22:00 and 07:00.
        QTest::newRow("the day daylight saving begins: 07:00 local")
            << berlinTime(2026, 3, 28, 22, 0) << daily << "run" << berlinTime(2026, 3, 29, 7, 0) << true << ""
            << berlinTime(2026, 3, 30, 7, 0);
        // The clocks go back in this night, so 10 hours pass between 22:00 and 07:00.
        QTest::newRow("the day daylight saving ends: 07:00 local")
            << berlinTime(2026, 10, 24, 22, 0) << daily << "run" << berlinTime(2026, 10, 25, 7, 0) << true << ""
            << berlinTime(2026, 10, 26, 7, 0);
        // 07:00 in London is 08:00 in Berlin on this day, so an alarm still tied to Berlin would
        // ring an hour early and fail the check one second before.
        QTest::newRow("moved to another time zone: 07:00 of the new local time")
            << berlinTime(2026, 3, 24, 5, 0) << daily << "zone" << QDateTime(QDate(2026, 3, 24), QTime(7, 0), london)
            << true << "" << QDateTime(QDate(2026, 3, 25), QTime(7, 0), london);
    }

    void suspend_and_time_changes()
    {
        QFETCH(QDateTime, start);
        QFETCH(int, weekdays);
        QFETCH(QString, event);
        QFETCH(QDateTime, until);
        QFETCH(bool, rings);
        QFETCH(QString, notice);
        QFETCH(QDateTime, nextRing);

        ManualClock clock(start);
        AlarmClock alarms(player, &clock);
        QSignalSpy notices(&alarms, &AlarmClock::notice);
        alarms.setAlarms({rule(QTime(7, 0), weekdays)});
        if (event == "suspend") {
            // Goes to the end in one jump, so there is no check one second before as in the other
            // branch.
            clock.suspendUntil(until);
        } else {
            if (event == "zone")
                clock.moveToZone(until.timeZone());
            // One second before: not yet.
            clock.advanceTo(until.addSecs(-1));
            QCOMPARE(alarms.phase(), AlarmClock::Phase::Idle);
            clock.advanceTo(until);
        }
        QCOMPARE(alarms.phase(), rings ? AlarmClock::Phase::Ringing : AlarmClock::Phase::Idle);
        if (notice.isEmpty()) {
            QCOMPARE(notices.count(), 0);
        } else {
            QCOMPARE(notices.count(), 1);
            QVERIFY2(notices.first().first().toString().contains(notice), qPrintable(notices.first().first().toString()));
        }
        QCOMPARE(alarms.nextRing(), nextRing);
        // Comparing two QDateTime values compares moments, whatever their zones; this line also
        // pins the wall time to 07:00.
        QCOMPARE(alarms.nextRing().toTimeZone(nextRing.timeZone()).time(), QTime(7, 0));
        alarms.stop();
    }

    // The alarms as the player stores them: after a restart they ring as before.
    void stored_alarm_rings_after_a_restart()
    {
        QSettings settings(work.filePath("restart.ini"), QSettings::IniFormat);
        ManualClock clock(berlinTime(2026, 3, 24, 6, 0));
        {
            // The inner scope destroys the first AlarmClock before the second is made, which
            // stands for the restart. What the second one knows comes from the settings alone.
            AlarmClock before(player, &clock);
            AlarmSettings values;
            values.alarms = {rule(QTime(7, 0), 0x7f)};
            // Differs from the 9 minutes that apply otherwise, so the ring at 07:04 below proves
            // that the value was stored and read.
            values.snoozeMinutes = 4;
            before.setAlarms(values.alarms);
            AlarmStore::save(settings, values);
        }
        const AlarmSettings read = AlarmStore::load(settings);
        AlarmClock after(player, &clock);
        after.setAlarms(read.alarms);
        after.setSnoozeMinutes(read.snoozeMinutes);
        QCOMPARE(after.nextRing(), berlinTime(2026, 3, 24, 7, 0));
        clock.advanceTo(berlinTime(2026, 3, 24, 7, 0));
        QCOMPARE(after.phase(), AlarmClock::Phase::Ringing);
        after.snooze();
        QCOMPARE(after.nextRing(), berlinTime(2026, 3, 24, 7, 4));
        after.stop();
    }
};

QTEST_GUILESS_MAIN(TestSleepAlarm)
#include "tst_sleep_alarm.moc"
