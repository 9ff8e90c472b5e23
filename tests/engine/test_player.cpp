// The Player on its own, with no window: what a view would see of it through its signals, against
// real streams from Icecast, from the tests' own ICY and plain HTTP servers and from servers that
// answer far too slowly, with real sound going to the PulseAudio null sink.
// Needs the services of tests/tools/services.sh (its env file sourced).
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <QElapsedTimer>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bass.h"
#include "audiosession.h"
#include "loudnesscache.h"
#include "player.h"
#include "shellconfig.h"
#include "../support/playertest.h"
#include "../support/testports.h"
#include "../support/tickgapwatch.h"

namespace {


// The longest the library may spend on one address before it gives up, with the Player's network
// time-out of 3 s: the time-out for the headers plus the format probe's bytes at its floor rate.
const qint64 kOpenDeadlineMs = 10000;
// What a loaded machine may add to a bound before the bound says something about the Player.
const qint64 kSlackMs = 3000;

// stationInfoChanged of the Icecast MP3 mount: the home page comes as a link; Icecast sends no
// bitrate for a mount fed like this one, so the rate is the stream's own (its MP3 frames').
const QString icecastInfo = "Test Radio|http://radio.example/|Testing|128";

// Everything the Player said, in the order it said it: the order between different signals is
// what a view renders, so one list rather than a spy per signal.
struct Event {
    qint64 ms;
    QString kind;
    QString text;
};

class Recorder : public QObject {
public:
    explicit Recorder(Player* player)
    {
        clock.start();
        connect(player, &Player::stateChanged, this, [this](Player::State s) { add("state", stateName(s)); });
        connect(player, &Player::connectionStarted, this, [this](const QString& t) { add("started", t); });
        connect(player, &Player::connectingTo, this, [this](const QString& t) { add("connecting", t); });
        connect(player, &Player::prebufferProgress, this,
                [this](int tenths) { add("prebuffer", QString::number(tenths)); });
        connect(player, &Player::stationInfoChanged, this,
                [this](const QString& title, const QString& web, const QString& genre, const QString& bitrate) {
                    add("info", QStringList({title, web, genre, bitrate}).join('|'));
                });
        connect(player, &Player::trackChanged, this, [this](const QString& t) { add("track", t); });
        connect(player, &Player::historyLineAdded, this, [this](const QString& t) { add("history", t); });
        connect(player, &Player::stationUrlsReplaced, this,
                [this](const QStringList& urls) { add("urls", urls.join('|')); });
        connect(player, &Player::errorOccurred, this,
                [this](const QString& t, int code, bool) { add("error", QString::number(code) + " " + t); });
    }

    void clear() { events.clear(); }
    qint64 now() const { return clock.elapsed(); }

    QStringList texts(const QString& kind) const
    {
        QStringList out;
        for (const Event& e : events)
            if (e.kind == kind)
                out << e.text;
        return out;
    }
    int count(const QString& kind) const { return texts(kind).size(); }
    // Time of the first event of that kind and text (any text when empty) at or after `since`; -1 if none.
    qint64 firstMs(const QString& kind, const QString& text = QString(), qint64 since = 0) const
    {
        for (const Event& e : events)
            if (e.ms >= since && e.kind == kind && (text.isEmpty() || e.text == text))
                return e.ms;
        return -1;
    }
    // The whole record, for failure messages.
    QString dump() const
    {
        QString out;
        for (const Event& e : events)
            out += QString("%1 ms %2: %3\n").arg(e.ms).arg(e.kind, e.text);
        return out;
    }

    QList<Event> events;

private:
    void add(const QString& kind, const QString& text) { events.append({clock.elapsed(), kind, text}); }
    QElapsedTimer clock;
};

}  // namespace

class TestPlayer : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString icecast;
    QString tools;
    QString plain;
    QString icy;
    QString refused;
    QProcess plainServer;
    QProcess icyServer;
    QProcess untitledServer;  // icyserver.py --no-title
    QProcess trickleBodyServer;
    QProcess trickleHeadersServer;
    QMap<QProcess*, QString> serverOutput;

    AudioSession audio;
    Player* player = nullptr;
    Recorder* rec = nullptr;
    int trickleBodyPort = 0;     // trickleserver.py body
    int trickleHeadersPort = 0;  // trickleserver.py headers
    QString untitled;
    RefusingPort closedPort;     // nothing listens here
    int playlistFetches = 0;  // reads begun
    int playlistReads = 0;    // reads that returned

    // Starts a test server on a free port (the args ask for port 0) and sets *port to it.
    void startServer(QProcess& p, const QStringList& args, int* port)
    {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start("python3", args);
        QVERIFY2(p.waitForStarted(5000), qPrintable(args.join(' ')));
        QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.state() != QProcess::Running, 10000);
        *port = listeningPort(p.readLine());
        QVERIFY2(*port > 0, qPrintable("test server did not start: " + args.join(' ')));
    }

    // How many requests for path the server has logged ("REQ /x" or "GET /x" lines).
    int requests(QProcess& server, const QString& path)
    {
        serverOutput[&server] += QString::fromUtf8(server.readAllStandardOutput());
        return serverOutput[&server].count(QRegularExpression("^(REQ|GET) " + QRegularExpression::escape(path) + "$",
                                                              QRegularExpression::MultilineOption));
    }

    QString historyText()
    {
        QFile f(work.filePath("history.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    static QRegularExpression stationLine(const QString& title)
    {
        return QRegularExpression("(?:^|\n)\n\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d     " +
                                  QRegularExpression::escape(title) + "\n");
    }

    static QRegularExpression trackLine(const QString& track)
    {
        return QRegularExpression("\n\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d          " +
                                  QRegularExpression::escape(track) + "\n");
    }

    void setIcecastTitle(const QString& query)
    {
        QProcess curl;
        curl.start("curl", {"-s", "-m", "10", "-u", qEnvironmentVariable("SONETRA_ICECAST_ADMIN", "admin:adminpass"),
                            icecast + "/admin/metadata?mount=/test.mp3&mode=updinfo&" + query});
        QVERIFY(curl.waitForFinished(15000));
        QVERIFY2(curl.readAll().contains("Metadata update successful"), "Icecast refused the title");
    }

    void verifyStoppedAndIdle(Player::State expected)
    {
        QCOMPARE(player->state(), expected);
        QVERIFY(!player->isPlaying());
        QVERIFY(!player->isReconnecting());
        QCOMPARE(player->stream(), HSTREAM(0));
        QVERIFY2(player->idle(), "something is still scheduled");
    }

    // The progress shown before the sound started: within range, never going back, and past three
    // quarters when the sound started.
    void verifyPrebufferRose()
    {
        const qint64 prebuffering = rec->firstMs("state", "Prebuffering");
        const qint64 playing = rec->firstMs("state", "Playing");
        QVERIFY(prebuffering >= 0 && playing >= prebuffering);
        QList<int> progress;
        for (const Event& e : rec->events) {
            if (e.kind == "prebuffer") {
                QVERIFY2(e.ms >= prebuffering, "progress before prebuffering began");
                if (e.ms <= playing)
                    progress << e.text.toInt();
            }
        }
        QVERIFY2(!progress.isEmpty(), qPrintable(rec->dump()));
        for (int i = 0; i < progress.size(); ++i) {
            QVERIFY(progress[i] >= 0 && progress[i] <= 1000);
            QVERIFY2(i == 0 || progress[i] >= progress[i - 1], qPrintable(rec->dump()));
        }
        QVERIFY2(progress.last() > 750, qPrintable(rec->dump()));
    }

    void waitUntilPlaying(int ms)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Playing, qPrintable(rec->dump()), ms);
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(keepMessage);
        icecast = qEnvironmentVariable("SONETRA_ICECAST");
        tools = qEnvironmentVariable("SONETRA_TOOLS");
        QVERIFY2(!icecast.isEmpty() && !tools.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY(work.isValid());

        const QString mp3 = work.filePath("tone.mp3");
        QProcess ff;
        ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=10", "-ac", "2", "-c:a", "libmp3lame",
                            "-b:a", "128k", "-id3v2_version", "0", mp3});
        QVERIFY(ff.waitForFinished(60000) && ff.exitCode() == 0);

        const QString trickle = tools + "/trickleserver.py";
        QVERIFY2(QFile::exists(trickle), qPrintable(trickle));
        int plainPort = 0;
        int icyPort = 0;
        startServer(plainServer, {QFINDTESTDATA("streamserver.py"), "--port", "0", "--file", mp3, "--max-seconds",
                                  "900", "--close-after", "3", "--pls-urls", "{self}/new-a|{self}/new-b"},
                    &plainPort);
        startServer(icyServer, {tools + "/icyserver.py", "--port", "0", "--file", mp3, "--max-seconds", "900",
                                "--encoding", "latin-1", "--title-every", "900", "--titles",
                                QString::fromUtf8("Chanson Française - Été")},
                    &icyPort);
        int untitledPort = 0;
        startServer(untitledServer, {tools + "/icyserver.py", "--port", "0", "--file", mp3, "--max-seconds", "900",
                                     "--no-title"},
                    &untitledPort);
        untitled = QString("http://127.0.0.1:%1/").arg(untitledPort);
        startServer(trickleBodyServer, {trickle, "0", "body", "900"}, &trickleBodyPort);
        startServer(trickleHeadersServer, {trickle, "0", "headers", "900"}, &trickleHeadersPort);
        QVERIFY(closedPort.port() > 0);
        plain = QString("http://127.0.0.1:%1").arg(plainPort);
        icy = QString("http://127.0.0.1:%1/").arg(icyPort);
        refused = QString("http://127.0.0.1:%1/").arg(closedPort.port());

        QVERIFY2(audio.start(), qPrintable(QString::number(AudioSession::lastError())));
        player = new Player();
        audio.attach(player);
        player->setHistoryFile(work.filePath("history.txt"));
        // A reader of the PLS's FileN= lines, in a nested loop as the station library's reader
        // works (the engine is tested without the station library).
        player->setPlaylistFetcher([this](const QString& address) {
            ++playlistFetches;
            QNetworkAccessManager manager;
            QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(address)));
            QEventLoop loop;
            connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // The library's reader gives up after 10 s, as this one does.
            QTimer::singleShot(10000, &loop, [reply] { reply->abort(); });
            loop.exec();
            QStringList urls;
            for (const QByteArray& line : reply->readAll().split('\n'))
                if (line.startsWith("File") && line.contains('='))
                    urls << QString::fromUtf8(line.mid(line.indexOf('=') + 1).trimmed());
            reply->deleteLater();
            ++playlistReads;
            return urls;
        });
        rec = new Recorder(player);
    }

    void cleanupTestCase()
    {
        audio.release();
        delete rec;
        delete player;
        for (QProcess* p : {&plainServer, &icyServer, &untitledServer, &trickleBodyServer, &trickleHeadersServer}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    void init()
    {
        player->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!player->openRunning(), 10000);
        rec->clear();
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            QMutexLocker lock(&g_logMutex);
            fprintf(stderr, "---- Player signals ----\n%s---- Player log ----\n%s\n----\n", qPrintable(rec->dump()),
                    qPrintable(g_log.join('\n')));
        }
    }

    void failover_tries_each_url_in_order_then_plays()
    {
        const StationSource station{"Failover", {refused, icecast + "/missing.mp3", icecast + "/test.mp3"}, {}};
        player->play(station);
        waitUntilPlaying(20000);

        QCOMPARE(rec->texts("started"), QStringList{"Failover"});
        QCOMPARE(rec->texts("connecting"), station.urls);
        QCOMPARE(rec->texts("state"), QStringList({"Connecting", "Prebuffering", "Playing"}));
        verifyPrebufferRose();
        QVERIFY(player->isPlaying());
        QVERIFY(player->stream() != 0);
        QVERIFY(player->supervising());
        QVERIFY(!player->isBuffering());
        // Icecast's response headers; it sends no bitrate for this mount.
        QTRY_COMPARE(rec->texts("info"), QStringList{icecastInfo});
        QVERIFY2(stationLine("Failover").match(historyText()).hasMatch(), qPrintable(historyText()));
    }

    void all_urls_failing_refetch_playlist_once_until_something_plays()
    {
        const QString repull = "repulling streams from playlist";
        const QStringList fresh{plain + "/new-a", plain + "/new-b"};
        const StationSource station{"Playlist", {refused, plain + "/old"}, plain + "/list.pls"};
        const int lists = requests(plainServer, "/list.pls");
        const int fetches = playlistFetches;

        player->play(station);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Failed, qPrintable(rec->dump()), 30000);
        QCOMPARE(rec->texts("state"), QStringList({"Connecting", "Failed"}));
        const QStringList shown = rec->texts("connecting");
        QCOMPARE(shown.mid(0, 3), QStringList({refused, plain + "/old", repull}));
        QVERIFY2(shown.mid(3).contains(plain + "/new-b"), qPrintable(shown.join('\n')));
        QCOMPARE(rec->texts("urls"), QStringList{fresh.join('|')});
        QCOMPARE(player->station().urls, fresh);
        QCOMPARE(playlistFetches, fetches + 1);
        QCOMPARE(requests(plainServer, "/list.pls"), lists + 1);
        // The new URLs were tried, each once, and the old ones not again.
        QCOMPARE(requests(plainServer, "/new-a"), 1);
        QCOMPARE(requests(plainServer, "/new-b"), 1);
        QCOMPARE(requests(plainServer, "/old"), 1);
        verifyStoppedAndIdle(Player::State::Failed);

        // Every start the user asks for gets its one re-read, whether or not the last one failed.
        rec->clear();
        player->play(station);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Failed, qPrintable(rec->dump()), 30000);
        QCOMPARE(rec->texts("connecting").count(repull), 1);
        QCOMPARE(playlistFetches, fetches + 2);
        QCOMPARE(requests(plainServer, "/list.pls"), lists + 2);
    }

    // The user moves on while the playlist is still being read: the reader's answer, when it
    // finally comes, must not touch the station now playing.
    void station_started_during_playlist_refetch_is_left_alone()
    {
        const StationSource stuck{"Stuck list", {refused}, QString("http://127.0.0.1:%1/list.pls").arg(trickleHeadersPort)};
        const StationSource next{"Next", {icecast + "/test.mp3"}, {}};
        // Something played, so the playlist may be read.
        player->play({"Plain", {plain + "/plain.mp3"}, {}});
        waitUntilPlaying(15000);
        rec->clear();
        const int fetches = playlistFetches;
        bool nextStarted = false;
        int readsWhenNextPlayed = -1;
        // The reader waits in an event loop of its own, and the test's own waits run inside it
        // until it returns; so the start comes from inside it, as a click would, and what the
        // Player did meanwhile is noted as it happens.
        QMetaObject::Connection repulling = connect(player, &Player::connectingTo, this, [&](const QString& text) {
            if (text == "repulling streams from playlist")
                QTimer::singleShot(500, this, [&] {
                    nextStarted = true;
                    player->play(next);
                });
        });
        QMetaObject::Connection playing = connect(player, &Player::stateChanged, this, [&](Player::State s) {
            if (s == Player::State::Playing && readsWhenNextPlayed < 0)
                readsWhenNextPlayed = playlistReads;
        });
        player->play(stuck);
        // The reader gives up on the never-ending headers after its own time-out (10 s).
        QTRY_VERIFY_WITH_TIMEOUT(nextStarted && playlistReads == fetches + 1, 30000);
        disconnect(repulling);
        disconnect(playing);
        QCOMPARE(readsWhenNextPlayed, fetches);  // the next station played while the reader waited
        QCOMPARE(playlistFetches, fetches + 1);
        QCOMPARE(requests(trickleHeadersServer, "/list.pls"), 1);
        QTest::qWait(500);
        QCOMPARE(rec->texts("state").last(), QString("Playing"));
        QCOMPARE(rec->count("urls"), 0);
        QCOMPARE(player->station().title, QString("Next"));
        QCOMPARE(player->station().urls, next.urls);
        QCOMPARE(rec->texts("started"), QStringList({"Stuck list", "Next"}));
        // The new start ended the stuck one's attempt first.
        QCOMPARE(rec->texts("state"),
                 QStringList({"Stopped", "Connecting", "Stopped", "Connecting", "Prebuffering", "Playing"}));
        QVERIFY(player->stream() != 0);
    }

    void icy_server_station_info_and_latin1_title()
    {
        const QString title = QString::fromUtf8("Chanson Française - Été");
        player->play({"Icy", {icy}, {}});
        waitUntilPlaying(15000);
        // This server's burst is half the buffer: the progress climbs as the stream comes in.
        QVERIFY2(rec->count("prebuffer") > 2, qPrintable(rec->dump()));
        verifyPrebufferRose();
        QCOMPARE(rec->texts("info"), QStringList{"Local ICY Test|http://icy.example/|Test Genre|128"});
        QTRY_VERIFY2_WITH_TIMEOUT(rec->texts("track").contains(title), qPrintable(rec->dump()), 15000);
        QCOMPARE(player->track(), title);
        QCOMPARE(player->trackArtistText(), QString::fromUtf8("Chanson Française"));
        QCOMPARE(player->trackTitleText(), QString::fromUtf8("Été"));
        QVERIFY2(rec->texts("history").filter(QRegularExpression("\\d\\d:\\d\\d          " + title + "$")).size() == 1,
                 qPrintable(rec->dump()));
        const QString history = historyText();
        QVERIFY2(stationLine("Icy").match(history).hasMatch(), qPrintable(history));
        QVERIFY2(trackLine(title).match(history).hasMatch(), qPrintable(history));
    }

    void icecast_title_changes_reach_track_and_history()
    {
        player->play({"Icecast", {icecast + "/test.mp3"}, {}});
        waitUntilPlaying(15000);
        const QString id = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);

        const QString utf8 = QString::fromUtf8("Engine Artist & Co - Song ") + id;
        setIcecastTitle("song=" + QUrl::toPercentEncoding(utf8));
        QTRY_VERIFY2_WITH_TIMEOUT(rec->texts("track").contains(utf8), qPrintable(rec->dump()), 20000);
        QTRY_VERIFY2(trackLine(utf8).match(historyText()).hasMatch(), qPrintable(historyText()));

        // Sent as UTF-8, kept by Icecast in the mount's Latin-1: the Player must decode it back.
        const QString latin = QString::fromUtf8("Chanson Française - Été ") + id;
        setIcecastTitle("charset=UTF-8&song=" + QUrl::toPercentEncoding(latin));
        QTRY_VERIFY2_WITH_TIMEOUT(rec->texts("track").contains(latin), qPrintable(rec->dump()), 20000);
        QTRY_VERIFY2(trackLine(latin).match(historyText()).hasMatch(), qPrintable(historyText()));
        QCOMPARE(player->track(), latin);
        QCOMPARE(player->state(), Player::State::Playing);
    }

    void closed_stream_reconnects_then_stop_is_clean()
    {
        const int before = requests(plainServer, "/close.mp3");
        player->play({"Closing", {plain + "/close.mp3"}, {}});
        waitUntilPlaying(15000);
        // The server closes after 3 s; the buffered audio plays out, then the end is seen.
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Reconnecting, qPrintable(rec->dump()), 30000);
        const qint64 lost = rec->firstMs("state", "Reconnecting");
        QVERIFY(player->isReconnecting());
        QVERIFY(!player->supervising());
        QVERIFY(player->reconnectPause() > 0);

        QTRY_VERIFY2_WITH_TIMEOUT(rec->firstMs("started", "Closing", lost) >= 0, qPrintable(rec->dump()), 5000);
        const qint64 again = rec->firstMs("started", "Closing", lost);
        QVERIFY2(again - lost <= 1500, qPrintable(rec->dump()));
        QTRY_VERIFY_WITH_TIMEOUT(rec->firstMs("state", "Connecting", lost) >= again, 5000);
        QCOMPARE(rec->texts("started"), QStringList({"Closing", "Closing"}));
        QTRY_VERIFY2_WITH_TIMEOUT(rec->firstMs("state", "Playing", again) >= 0, qPrintable(rec->dump()), 15000);
        QCOMPARE(requests(plainServer, "/close.mp3"), before + 2);

        player->stop();
        verifyStoppedAndIdle(Player::State::Stopped);
        QCOMPARE(rec->texts("state").last(), QString("Stopped"));
    }

    // Ends and titles of a stream the Player has left arrive late from the library's threads;
    // they must not touch the stream that plays now. The same end for the current stream must.
    void events_of_a_left_stream_change_nothing()
    {
        player->play({"First", {plain + "/plain.mp3"}, {}});
        waitUntilPlaying(15000);
        const HSTREAM left = player->stream();
        player->play({"Second", {icecast + "/test.mp3"}, {}});
        waitUntilPlaying(15000);
        const HSTREAM current = player->stream();
        QVERIFY(current != left);
        QTRY_VERIFY_WITH_TIMEOUT(rec->count("info") >= 1, 5000);
        rec->clear();

        emit player->SendSyncLost(left);
        emit player->SendUpdTrackInfo(left, "Stale Artist - Stale Title");
        // Longer than the reconnect's 500 ms retry, had it begun.
        QTest::qWait(1500);
        QCOMPARE(player->state(), Player::State::Playing);
        QCOMPARE(player->stream(), current);
        QVERIFY(!player->isReconnecting());
        QVERIFY(player->supervising());
        // The stream that plays may send its own title meanwhile (on a slow machine its first
        // metadata block comes after its headers); only the left stream's must not show.
        const auto stale = [&](const char* kind) {
            return !rec->texts(kind).filter("Stale").isEmpty();
        };
        QVERIFY2(rec->count("state") == 0 && rec->count("started") == 0 && !stale("track") && !stale("history"),
                 qPrintable(rec->dump()));
        QVERIFY(!historyText().contains("Stale"));

        // The same end for the stream that plays is a lost connection.
        emit player->SendSyncLost(current);
        QTRY_COMPARE(player->state(), Player::State::Reconnecting);
        QTRY_VERIFY2_WITH_TIMEOUT(rec->firstMs("started", "Second") >= 0, qPrintable(rec->dump()), 5000);
        waitUntilPlaying(15000);
        QVERIFY(player->stream() != current);
    }

    void trickling_server_gives_way_to_next_url_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("body two bytes a second") << trickleBodyPort;
        QTest::newRow("a header line every two seconds") << trickleHeadersPort;
    }

    void trickling_server_gives_way_to_next_url()
    {
        QFETCH(int, port);
        QProcess& server = port == trickleBodyPort ? trickleBodyServer : trickleHeadersServer;
        const QString path = "/next-url";
        const StationSource station{"Trickle first", {QString("http://127.0.0.1:%1%2").arg(port).arg(path),
                                                      icecast + "/test.mp3"}, {}};
        TickGapWatch gaps;
        const qint64 start = rec->now();
        player->play(station);
        QTRY_VERIFY_WITH_TIMEOUT(requests(server, path) == 1, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(rec->count("connecting") == 2, qPrintable(rec->dump()), 30000);
        const qint64 gaveUp = rec->firstMs("connecting", station.urls[1]) - start;
        qInfo("gave up on the trickling server after %lld ms", gaveUp);
        QVERIFY2(gaveUp <= kOpenDeadlineMs + kSlackMs, qPrintable(QString("gave up after %1 ms").arg(gaveUp)));
        waitUntilPlaying(30000);
        const qint64 playing = rec->firstMs("state", "Playing") - start;
        QVERIFY2(playing <= kOpenDeadlineMs + 2 * kSlackMs, qPrintable(QString("playing after %1 ms").arg(playing)));

        QCOMPARE(rec->texts("connecting"), station.urls);
        QCOMPARE(rec->texts("state"), QStringList({"Connecting", "Prebuffering", "Playing"}));
        QTRY_COMPARE(rec->texts("info"), QStringList{icecastInfo});
        qInfo("largest pause of the event loop: %lld ms", gaps.largestGap());
        QVERIFY2(gaps.largestGap() <= 250, qPrintable(QString("the event loop stood still for %1 ms").arg(gaps.largestGap())));
        QVERIFY(gaps.ticks > 0);
    }

    void stop_during_trickle_is_immediate_and_its_result_never_shows_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("body two bytes a second") << trickleBodyPort;
        QTest::newRow("a header line every two seconds") << trickleHeadersPort;
    }

    void stop_during_trickle_is_immediate_and_its_result_never_shows()
    {
        QFETCH(int, port);
        QProcess& server = port == trickleBodyPort ? trickleBodyServer : trickleHeadersServer;
        const QString path = "/stopped";
        const int before = requests(server, path);
        TickGapWatch gaps;
        player->play({"Trickle", {QString("http://127.0.0.1:%1%2").arg(port).arg(path)}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(requests(server, path) == before + 1, 5000);
        // Into the trickle (the body's first bytes, the first extra header line), and well before
        // the library's own deadline.
        QTest::qWait(1000);
        QCOMPARE(player->state(), Player::State::Connecting);
        QVERIFY(player->openRunning());

        rec->clear();
        QElapsedTimer stopping;
        stopping.start();
        player->stop();
        const qint64 stopMs = stopping.elapsed();
        QVERIFY2(stopMs <= 100, qPrintable(QString("stop() took %1 ms").arg(stopMs)));
        QCOMPARE(rec->texts("state"), QStringList{"Stopped"});
        verifyStoppedAndIdle(Player::State::Stopped);
        // The open is aborted, not left to run into its deadline.
        QTRY_VERIFY_WITH_TIMEOUT(!player->openRunning(), 1000);

        // The next station, right away, is undisturbed by whatever the left open reports.
        const QString history = historyText();
        player->play({"Next", {icecast + "/test.mp3"}, {}});
        waitUntilPlaying(15000);
        QTRY_VERIFY_WITH_TIMEOUT(rec->count("info") >= 1, 5000);
        // Past the deadline the left open would have run into, had it been left running.
        QTest::qWait(int(port == trickleBodyPort ? 7000 : 3000) - int(stopping.elapsed()) + 1000);

        QCOMPARE(rec->texts("state"), QStringList({"Stopped", "Connecting", "Prebuffering", "Playing"}));
        QCOMPARE(rec->texts("started"), QStringList{"Next"});
        QCOMPARE(rec->texts("connecting"), QStringList{icecast + "/test.mp3"});
        QCOMPARE(rec->texts("info"), QStringList{icecastInfo});
        for (const QString& line : rec->texts("history"))
            QVERIFY2(!line.contains("Trickle"), qPrintable(line));
        QVERIFY(rec->count("history") >= 1);
        const QString added = historyText().mid(history.size());
        QCOMPARE(added.count(QRegularExpression("\\d\\d:\\d\\d     Next\n")), 1);
        QVERIFY2(!added.contains("Trickle"), qPrintable(added));
        QCOMPARE(requests(server, path), before + 1);
        QCOMPARE(player->state(), Player::State::Playing);
        qInfo("stop() took %lld ms; largest pause of the event loop: %lld ms", stopMs, gaps.largestGap());
        QVERIFY2(gaps.largestGap() <= 250, qPrintable(QString("the event loop stood still for %1 ms").arg(gaps.largestGap())));
    }

    // What the window does on quit: the open in progress must not hold the program up.
    void shutdown_during_trickle_does_not_wait_for_the_deadline()
    {
        const QString path = "/shutdown";
        player->play({"Trickle", {QString("http://127.0.0.1:%1%2").arg(trickleHeadersPort).arg(path)}, {}});
        QTRY_VERIFY_WITH_TIMEOUT(requests(trickleHeadersServer, path) == 1, 5000);
        QTest::qWait(500);
        QVERIFY(player->openRunning());
        QElapsedTimer t;
        t.start();
        player->shutdown();
        const qint64 ms = t.elapsed();
        QVERIFY(!player->openRunning());
        QCOMPARE(player->stream(), HSTREAM(0));
        // The headers never end: without the abort, shutdown would wait out the network time-out.
        QVERIFY2(ms < 1500, qPrintable(QString("shutdown took %1 ms").arg(ms)));
        // The Player goes on serving after a new set-up; the tests after this one need it.
        audio.attach(player);
        player->play({"After shutdown", {icecast + "/test.mp3"}, {}});
        waitUntilPlaying(15000);
    }

    void station_with_nothing_to_try_ends_failed_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<int>("fetches");
        QTest::newRow("no URLs, no playlist") << QStringList() << QString() << 0;
        QTest::newRow("no URLs, playlist missing") << QStringList() << QString("/missing.pls") << 1;
        QTest::newRow("dead URL, playlist missing") << QStringList{"refused"} << QString("/missing.pls") << 1;
    }

    // A station whose stored addresses give nothing ends failed, and keeps what the user stored.
    void station_with_nothing_to_try_ends_failed()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, playlist);
        QFETCH(int, fetches);
        urls.replaceInStrings("refused", refused);
        const StationSource station{"Nothing to try", urls, playlist.isEmpty() ? QString() : plain + playlist};
        // Something played, so the playlist may be read.
        player->play({"Plain", {plain + "/plain.mp3"}, {}});
        waitUntilPlaying(15000);
        rec->clear();
        const int before = playlistFetches;

        player->play(station);
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Failed, qPrintable(rec->dump()), 20000);
        QCOMPARE(rec->texts("state"), QStringList({"Stopped", "Connecting", "Failed"}));
        QCOMPARE(playlistFetches, before + fetches);
        QCOMPARE(rec->count("urls"), 0);
        QCOMPARE(player->station().urls, urls);
        QCOMPARE(player->station().playlist, station.playlist);
        QCOMPARE(rec->count("track"), 0);
        verifyStoppedAndIdle(Player::State::Failed);
        QVERIFY(!historyText().contains("Nothing to try"));
    }

    // A station that cannot be reached says so, with the reason its last URL gave, until the
    // next start or stop.
    void failed_station_says_why_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing listens") << QStringList{refused} << "connection refused";
        QTest::newRow("not found") << QStringList{icecast + "/missing.mp3"} << "server answered 404";
        QTest::newRow("HLS playlist not found") << QStringList{icecast + "/missing.m3u8"} << "server answered 404";
        QTest::newRow("a web page") << QStringList{icecast + "/status.xsl"} << "not an audio stream";
        QTest::newRow("headers that never end")
            << QStringList{QString("http://127.0.0.1:%1/").arg(trickleHeadersPort)} << "timed out";
        QTest::newRow("the last URL's reason") << QStringList{icecast + "/missing.mp3", refused}
                                               << "connection refused";
    }

    void failed_station_says_why()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, reason);
        QSignalSpy failed(player, &Player::connectionFailed);
        player->play({"Dead Radio", urls, {}});
        QTRY_VERIFY2_WITH_TIMEOUT(player->state() == Player::State::Failed, qPrintable(rec->dump()), 30000);
        const QString text = "Could not connect to Dead Radio: " + reason;
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), text);
        QCOMPARE(player->failureText(), text);
        player->stop();
        QVERIFY(player->failureText().isEmpty());
    }

    // A server that accepts, plays a few seconds and drops, again and again: one connect dialog
    // for the loss, one station line, no stopped state in between, and pauses that grow because
    // the sound never lasted.
    void dropping_server_backs_off_quietly()
    {
        const QString title = "Dropping " + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        player->play({title, {plain + "/close.mp3"}, {}});
        const auto losses = [&] { return rec->texts("state").count("Reconnecting"); };
        QTRY_VERIFY2_WITH_TIMEOUT(losses() >= 3 && player->state() == Player::State::Playing, qPrintable(rec->dump()),
                                  90000);
        // The pause before each attempt: from the loss to the next connecting state.
        QList<qint64> pauses;
        for (int i = 0; i < rec->events.size(); ++i) {
            if (rec->events[i].kind != "state" || rec->events[i].text != "Reconnecting")
                continue;
            const qint64 next = rec->firstMs("state", "Connecting", rec->events[i].ms);
            if (next >= 0)
                pauses << next - rec->events[i].ms;
        }
        QVERIFY2(pauses.size() >= 3, qPrintable(rec->dump()));
        QVERIFY2(pauses[0] >= 450 && pauses[1] >= 950 && pauses[2] >= 1950, qPrintable(rec->dump()));
        QCOMPARE(rec->texts("started"), QStringList({title, title}));
        QVERIFY2(!rec->texts("state").contains("Stopped"), qPrintable(rec->dump()));
        QCOMPARE(historyText().count(stationLine(title)), 1);
        // Between the attempts nothing of the stream runs: no update tick, no usage ping.
        QTRY_VERIFY_WITH_TIMEOUT(player->state() == Player::State::Reconnecting, 30000);
        QVERIFY(!player->supervising());
        QVERIFY(!player->usagePingScheduled());
        QVERIFY(player->reconnectPause() > 0 && player->reconnectPause() < 60000);
        player->stop();
        verifyStoppedAndIdle(Player::State::Stopped);
    }

    // The user plays another station while the lost one waits out a pause after a failed
    // attempt: nothing of the old one comes back.
    void another_station_during_a_reconnect_pause_ends_the_old_one()
    {
        // /once.mp3 plays once and closes; every later request gets 404.
        player->play({"Once", {plain + "/once.mp3"}, {}});
        waitUntilPlaying(15000);
        QTRY_VERIFY2_WITH_TIMEOUT(requests(plainServer, "/once.mp3") >= 2 &&
                                      player->state() == Player::State::Reconnecting,
                                  qPrintable(rec->dump()), 30000);
        QVERIFY(player->reconnectPause() > 0);
        rec->clear();
        const StationSource next{"Next", {icecast + "/test.mp3"}, {}};
        player->play(next);
        waitUntilPlaying(15000);
        const HSTREAM playing = player->stream();
        const int onceRequests = requests(plainServer, "/once.mp3");
        // Longer than any pause the old station could have been waiting out.
        QTest::qWait(2500);
        QCOMPARE(player->stream(), playing);
        QCOMPARE(player->state(), Player::State::Playing);
        QVERIFY(!player->isReconnecting());
        QCOMPARE(requests(plainServer, "/once.mp3"), onceRequests);
        QCOMPARE(rec->texts("connecting"), next.urls);
        QCOMPARE(rec->texts("started"), QStringList{"Next"});
    }

    // A Shoutcast server whose metadata blocks carry no StreamTitle: the previous station's
    // title must not show or be logged under this one.
    // What the library measured of a station is in the cache once it stops, and the next start
    // of that station hands the library the gain it calls for before any sound.
    void a_station_heard_before_starts_at_its_cached_gain()
    {
        QTemporaryDir data;
        player->setLevelling(LevellingSettings::from("-20", true, data.path() + "/"));
        const StationSource station{"Levelled", {untitled}, {}};
        player->play(station);
        float measured = 0;
        QTRY_VERIFY_WITH_TIMEOUT(player->stream() != 0 &&
                                     BASS_ChannelGetAttribute(player->stream(), BASS_ATTRIB_LOUDNESS, &measured),
                                 15000);
        player->stop();
        const std::optional<float> cached = LoudnessCache(data.filePath("loudness.txt")).loudness(untitled);
        QVERIFY(cached.has_value());
        QVERIFY2(*cached > -30 && *cached < -5, qPrintable(QString::number(*cached)));  // the -18 dBFS tone

        player->play(station);
        QTRY_VERIFY_WITH_TIMEOUT(player->stream() != 0, 10000);
        float gain = 0;
        QVERIFY(BASS_ChannelGetAttribute(player->stream(), BASS_ATTRIB_LOUDNESS_GAIN, &gain));
        QVERIFY2(qAbs(gain - (-20 - *cached)) < 0.01, qPrintable(QString::number(gain)));
        player->stop();
        player->setLevelling(LevellingSettings());
    }

    void previous_title_does_not_carry_over()
    {
        player->play({"Titled", {icy}, {}});
        waitUntilPlaying(15000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->track().isEmpty(), 10000);
        const QString old = player->track();
        rec->clear();
        player->play({"Untitled", {untitled}, {}});
        waitUntilPlaying(15000);
        QTest::qWait(1000);
        QVERIFY2(player->track().isEmpty(), qPrintable(player->track()));
        QVERIFY2(!rec->texts("track").contains(old), qPrintable(rec->dump()));
        QVERIFY(!historyText().section("Untitled", -1).contains(old));
    }
};

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    TestPlayer test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_player.moc"
