// The Player against servers that send odd titles or claim a wrong bit rate: titles with a ";"
// inside, Windows-1252 titles, and a stream slower than its icy-br. Real streams from the audio
// tests' fixture server on 127.0.0.1 (from port 19360 on), played on the no-sound device.
#include <QtTest>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "bass.h"
#include "audiosession.h"
#include "player.h"
#include "prebufferrule.h"
#include "streamtext.h"
#include "../support/testports.h"

namespace {

QString fixtureServerScript()
{
    return QStringLiteral(SONETRA_SOURCE_DIR "/tests/audio/fixtureserver.py");
}

bool listening(int port)
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(port));
    return socket.waitForConnected(200);
}

}  // namespace

class TestHardening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void titleEndsAtQuoteAndSemicolon_data();
    void titleEndsAtQuoteAndSemicolon();
    void prebufferingNeverOutlastsTheBuffer();
    void historyHasWindows1252AndSemicolonTitlesOnceEach();
    void aStreamSlowerThanItsClaimPlaysWithinTheBufferTime();
    void sessionReleaseEndsThePlayersOpenBeforeTheLibrary();

private:
    // Path and query on the fixture server.
    QString url(const QString& pathAndQuery) const { return QString("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery); }
    QStringList historyLines() const;

    QTemporaryDir dir;
    QProcess server;
    int port = 0;
    AudioSession audio;
    Player* player = nullptr;
};

void TestHardening::initTestCase()
{
    QVERIFY(dir.isValid());
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2", "-c:a", "libmp3lame",
                            "-b:a", "128k", "-id3v2_version", "0", dir.filePath("tone.mp3")});
    QVERIFY2(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0, "ffmpeg could not make the fixture");
    for (int attempt = 0; attempt < 5 && !port; ++attempt) {
        const int candidate = freePort();
        server.start("python3", {fixtureServerScript(), "--port", QString::number(candidate), "--root", dir.path(),
                                 "--log", dir.filePath("server.log"), "--max-seconds", "300"});
        QVERIFY(server.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000 && server.state() == QProcess::Running && !listening(candidate))
            QTest::qWait(50);
        if (server.state() == QProcess::Running && listening(candidate))
            port = candidate;
        else
            server.waitForFinished(1000);  // the port was taken meanwhile; another one
    }
    QVERIFY2(port, "the fixture server did not start");
    QVERIFY(audio.start(0));  // no sound device: the tests read what the Player says
}

void TestHardening::cleanupTestCase()
{
    audio.release();
    server.kill();
    server.waitForFinished(3000);
}

void TestHardening::init()
{
    player = new Player;
    audio.attach(player);
    QFile::remove(dir.filePath("history.txt"));
    player->setHistoryFile(dir.filePath("history.txt"));
}

void TestHardening::cleanup()
{
    player->shutdown();
    delete player;
    player = nullptr;
}

QStringList TestHardening::historyLines() const
{
    QFile file(dir.filePath("history.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

void TestHardening::titleEndsAtQuoteAndSemicolon_data()
{
    QTest::addColumn<QByteArray>("meta");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("artist");
    QTest::newRow("semicolon in the artist") << QByteArray("StreamTitle='AC;DC - TNT';StreamUrl='';") << "AC;DC - TNT"
                                             << "AC;DC";
    QTest::newRow("quote in the title") << QByteArray("StreamTitle='Guns N' Roses - Patience';") << "Guns N' Roses - Patience"
                                        << "Guns N' Roses";
    QTest::newRow("empty") << QByteArray("StreamTitle='';StreamUrl='x';") << "" << "";
    QTest::newRow("only the opening quote") << QByteArray("StreamTitle=';") << "" << "";
    QTest::newRow("cut off after its quote") << QByteArray("StreamTitle='A;B - C'") << "A;B - C" << "A;B";
    QTest::newRow("cut off") << QByteArray("StreamTitle='A;B - C") << "A;B - C" << "A;B";
}

void TestHardening::titleEndsAtQuoteAndSemicolon()
{
    QFETCH(QByteArray, meta);
    QFETCH(QString, info);
    QFETCH(QString, artist);
    const TrackText track = parseShoutcastTitle(meta);
    QVERIFY(track.found);
    QCOMPARE(track.info, info);
    QCOMPARE(track.artist, artist);
}

void TestHardening::prebufferingNeverOutlastsTheBuffer()
{
    QVERIFY(!prebufferOverdue(4999, 5000));
    QVERIFY(prebufferOverdue(5000, 5000));
    QVERIFY(prebufferOverdue(0, 0));
}

void TestHardening::historyHasWindows1252AndSemicolonTitlesOnceEach()
{
    // A full title block about every second of audio: the three titles, then the last one again.
    const QString titles = "Don%92t%20%96%20Stop|AC%3BDC%20-%20TNT|AC%3BDC%20-%20Thunderstruck";
    player->play({"Odd Titles", {url("/f/tone.mp3?status=icy&metaint=16000&rate=128&burst=65536&loop=1&titles=" + titles)}, ""});
    QTRY_VERIFY_WITH_TIMEOUT(historyLines().join('\n').contains("AC;DC - Thunderstruck"), 20000);
    QTest::qWait(2500);  // the last title repeats: no line more
    const QStringList lines = historyLines();
    const QString all = lines.join('\n');
    QVERIFY2(all.contains(QString::fromUtf8("Don\u2019t \u2013 Stop")), qPrintable(all));
    QCOMPARE(lines.filter("AC;DC - TNT").size(), 1);
    QCOMPARE(lines.filter("AC;DC - Thunderstruck").size(), 1);
    for (const QString& line : lines)
        QVERIFY2(line.trimmed() != "AC" && !line.endsWith(" AC"), qPrintable(all));
}

void TestHardening::aStreamSlowerThanItsClaimPlaysWithinTheBufferTime()
{
    // icy-br 250 is within twice the codec's 128 kbit/s, so it sizes the buffer (156 KB); the
    // server sends 64 kbit/s: three quarters of the buffer would take about 14 s.
    QElapsedTimer clock;
    clock.start();
    player->play({"Slow", {url("/f/tone.mp3?status=icy&br=250&rate=64&burst=4096&loop=1")}, ""});
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == Player::State::Prebuffering || player->state() == Player::State::Playing,
                             10000);
    const qint64 prebufferingFrom = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(player->state() == Player::State::Playing, 15000);
    const qint64 waited = clock.elapsed() - prebufferingFrom;
    QVERIFY2(waited < 5000 + 2500, qPrintable(QString("prebuffering took %1 ms").arg(waited)));
}

// The session's release shuts the attached Player down before the library goes: an open that
// hangs on a server that never answers is aborted and waited for, and the library is free to
// start again at once.
void TestHardening::sessionReleaseEndsThePlayersOpenBeforeTheLibrary()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
    player->play({"Silent", {QString("http://127.0.0.1:%1/stream.mp3").arg(silent.serverPort())}, QString()});
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 5000);
    QVERIFY(player->openRunning());

    QElapsedTimer released;
    released.start();
    audio.release();
    // Aborted rather than sat out: well inside the library's network time-out of 3 s.
    QVERIFY2(released.elapsed() < 2500, qPrintable(QString::number(released.elapsed())));
    QVERIFY(!player->openRunning());
    QCOMPARE(player->stream(), HSTREAM(0));
    QVERIFY(player->idle());
    QVERIFY(!audio.isStarted());

    QVERIFY2(audio.start(0), "the library was not released");
    audio.attach(player);
}

QTEST_GUILESS_MAIN(TestHardening)
#include "test_hardening.moc"
