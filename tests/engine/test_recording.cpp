// Recording the playing station: file names and command lines for hostile titles, then real
// recordings through the real lame from a local Icecast mount and a server that closes its
// stream, read back with ffprobe. Needs the services of tests/tools/services.sh (its env file
// sourced) and lame on PATH.
#include <QtTest>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

#include "bass.h"
#include "parsers.h"
#include "audiosession.h"
#include "player.h"
#include "recordingname.h"
#include "../support/testports.h"
#include "../support/tickgapwatch.h"

namespace {


// What probe() learned about one recording. The defaults stand for a file that could not be read:
// when ffprobe prints nothing usable, the tags stay empty, seconds stays 0 and ok comes out false.
struct Probe {
    bool ok = false;
    double seconds = 0;
    QString title, artist, comment;
    // The tools' own words: ffprobe's output and errors, then any decode errors. Nothing is
    // decided from it after probe() returns; the tests print it when a check fails.
    QString raw;
};

// What ffprobe reads back from a recording; ok only when the whole file also decodes cleanly.
Probe probe(const QString& file)
{
    Probe p;
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration:format_tags=title,artist,comment",
                              "-of", "json", file});
    ffprobe.waitForFinished(30000);
    // Error text lands behind the JSON, which then no longer parses, so seconds becomes 0 and ok
    // false.
    p.raw = QString::fromUtf8(ffprobe.readAllStandardOutput() + ffprobe.readAllStandardError());
    const QJsonObject format = QJsonDocument::fromJson(p.raw.toUtf8()).object().value("format").toObject();
    const QJsonObject tags = format.value("tags").toObject();
    p.seconds = format.value("duration").toString().toDouble();
    p.title = tags.value("title").toString();
    p.artist = tags.value("artist").toString();
    p.comment = tags.value("comment").toString();

    // ffprobe mostly looks at headers and tags, so a damaged file could still pass it. Decoding to
    // the null output makes ffmpeg read the audio to its end.
    QProcess decode;
    decode.start("ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
    decode.waitForFinished(60000);
    const QByteArray errors = decode.readAllStandardError();
    // An exit code of 0 is not enough, as ffmpeg can report broken frames and still end normally.
    // That is why its error output must be empty too.
    p.ok = ffprobe.exitCode() == 0 && decode.exitCode() == 0 && errors.isEmpty() && p.seconds > 0;
    if (!errors.isEmpty())
        p.raw += "\ndecode: " + QString::fromUtf8(errors);
    return p;
}

}  // namespace

// One Player, one audio session and one recording folder serve all the tests, and files from
// earlier tests stay in the folder. A test therefore either compares with a listing taken before
// it records or uses a title of its own.
class TestRecording : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString icecast;
    // Ends in a slash so that a file name can be appended directly. The blanks in the folder name
    // make every real recording also a check of the quoting on lame's command line.
    QString recordings;
    QProcess plainServer;  // streamserver.py: /close.mp3 closes after 4 s
    int plainPort = 0;
    AudioSession audio;
    std::unique_ptr<Player> player;

    // Bare file names without the folder, sorted by name; empty as long as the folder does not
    // exist.
    QStringList recordedFiles() const
    {
        return QDir(recordings).entryList({"*.mp3"}, QDir::Files, QDir::Name);
    }

    // Files are finished by their encoder programs in the background: true once none of this
    // process's encoder programs runs any more.
    static bool encodersFinished()
    {
        // pgrep exits with 1 when nothing matched, 0 when something did and higher numbers on
        // errors, so only 1 counts as finished. -P limits the search to children of this process
        // and -x to the exact name; a lame started elsewhere does not matter.
        QProcess pgrep;
        pgrep.start("pgrep", {"-P", QString::number(QCoreApplication::applicationPid()), "-x", "lame"});
        return pgrep.waitForFinished(5000) && pgrep.exitCode() == 1;
    }

    // Changes the title through Icecast's admin request, the way a source client would. A failed
    // check in here leaves only this helper: the test is marked as failed, but its caller runs on.
    void setIcecastTitle(const QString& title)
    {
        QProcess curl;
        // Percent-encoding keeps characters such as & and quotes inside the song parameter, and
        // charset tells Icecast that the bytes are UTF-8. Titles like "AC/DC - Back: In Black"
        // would otherwise depend on how the URL is split.
        curl.start("curl", {"-s", "-u", "admin:adminpass",
                            icecast + "/admin/metadata?mount=/test.mp3&mode=updinfo&charset=UTF-8&song=" +
                                QUrl::toPercentEncoding(title)});
        QVERIFY(curl.waitForFinished(10000));
        QVERIFY2(curl.readAll().contains("Metadata update successful"), "Icecast refused the title");
    }

    // Plays the Icecast mount with the given title already set; returns once the title shows.
    void playIcecastWithTitle(const QString& title)
    {
        setIcecastTitle(title);
        // A running connection is kept and simply receives the new title. Since any Playing state
        // is taken for the Icecast mount, a test that plays another station has to stop it before
        // it ends.
        if (player->state() != Player::State::Playing)
            player->play({"Local Icecast", {icecast + "/test.mp3"}, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Playing, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(player->track(), title, 20000);
    }

    // Records for about `seconds` and returns the file that came of it.
    QString recordFor(double seconds)
    {
        // The new file is found by difference, because its name may have been cut or numbered in a
        // way the caller does not know.
        const QStringList existing = recordedFiles();
        const QSet<QString> before(existing.begin(), existing.end());
        player->toggleRecording();
        if (!player->isRecording())
            return QString();
        QTest::qWait(int(seconds * 1000));
        player->toggleRecording();
        if (player->isRecording())
            return QString();
        // Polls with qWait so that the event loop keeps running. After 15 s it goes on without
        // failing; an unfinished file then shows up in the caller's probe().
        QElapsedTimer closing;
        closing.start();
        while (!encodersFinished() && closing.elapsed() < 15000)
            QTest::qWait(100);
        for (const QString& f : recordedFiles())
            if (!before.contains(f))
                return f;
        // Also empty when recording did not start or did not stop, so callers need to check only
        // for an empty name.
        return QString();
    }

private slots:
    void initTestCase()
    {
        icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY2(!QStandardPaths::findExecutable("lame").isEmpty(), "lame is not on PATH");
        QVERIFY(work.isValid());
        recordings = work.filePath("recordings with blank") + "/";

        // Ten seconds of a 440 Hz tone. With ID3v2 version 0 no tag is written at the front, so
        // the file begins with audio and tags found in a recording cannot come from there.
        const QString mp3 = work.filePath("tone.mp3");  // also served by the tests' own ICY server
        QProcess ff;
        ff.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=10", "-ac", "2", "-c:a", "libmp3lame",
                            "-b:a", "128k", "-id3v2_version", "0", mp3});
        QVERIFY(ff.waitForFinished(60000) && ff.exitCode() == 0);
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The server
        // prints the port on its first line, which is read below once the line is complete.
        plainServer.start("python3", {QFINDTESTDATA("streamserver.py"), "--port", "0", "--file", mp3,
                                      "--max-seconds", "600", "--close-after", "4"});
        QVERIFY(plainServer.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(plainServer.canReadLine(), 10000);
        plainPort = listeningPort(plainServer.readLine());
        QVERIFY(plainPort > 0);

        // The library has to run before the Player is created and attached; cleanupTestCase()
        // takes them down in the same order, library first.
        QVERIFY(audio.start());
        player = std::make_unique<Player>();
        audio.attach(player.get());
        player->setRecordingFolder(recordings);
    }

    void cleanupTestCase()
    {
        audio.release();
        player.reset();  // after the library: a sync callback may still have been on its way
        // The server gets up to 3 s to end by itself. A QProcess destroyed while its program still
        // runs prints a warning and kills it.
        plainServer.terminate();
        plainServer.waitForFinished(3000);
    }

    void file_names_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("name");
        // Every name gets an underscore before the extension, also when nothing had to be
        // replaced. In the rows below, the last underscore is this mark and not a replaced
        // character.
        QTest::newRow("artist and title") << "Artist - Title" << "Artist - Title_.mp3";
        QTest::newRow("forbidden characters") << "AC/DC - Back: In Black" << "AC_DC - Back_ In Black_.mp3";
        // Nine forbidden characters between ten letters: each becomes one underscore, and the mark
        // follows the j.
        QTest::newRow("all of them") << "a\\b/c|d?e\"f<g>h:i*j" << "a_b_c_d_e_f_g_h_i_j_.mp3";
        QTest::newRow("empty") << "" << "_.mp3";
        // Only the first dot is replaced, since a leading dot would hide the file: "..." becomes
        // "_..", then the mark and the extension follow.
        QTest::newRow("hidden file") << "..." << "_.._.mp3";
        // A leading dash becomes an underscore so that no program takes the name for an option.
        // The dash further inside stays.
        QTest::newRow("an option to lame") << "-V 0 - x" << "_V 0 - x_.mp3";
        QTest::newRow("non-ASCII") << "Café Tacvba - Él" << "Café Tacvba - Él_.mp3";
    }

    void file_names()
    {
        QFETCH(QString, track);
        QFETCH(QString, name);
        // The last argument answers whether a path is already taken. Always saying no yields the
        // plain name without a number and keeps the disk out of the test.
        QCOMPARE(recordingFilePath("/r/", track, ".mp3", [](const QString&) { return false; }), "/r/" + name);
    }

    void same_name_gets_a_series_number()
    {
        // The plain name counts as the first of the series, so numbering starts at (2). With both
        // of these taken, the next free one is (3).
        QSet<QString> taken{"/r/Song_.mp3", "/r/Song_(2).mp3"};
        auto exists = [&](const QString& path) { return taken.contains(path); };
        QCOMPARE(recordingFilePath("/r/", "Song", ".mp3", exists), QString("/r/Song_(3).mp3"));
    }

    // A name longer than a file name may be is cut where a character ends, with room for its
    // series number and extension.
    void long_names_fit_on_a_character_boundary_data()
    {
        QTest::addColumn<QString>("track");
        // The limit is 255 bytes of UTF-8, not characters. The rows hold 300, 400, 300 and 320
        // bytes, so each one must be cut; the last also consists of surrogate pairs, which a cut
        // by QChar could split.
        QTest::newRow("ASCII") << QString(300, 'x');
        QTest::newRow("two-byte characters") << QString(200, QChar(0xE9));
        QTest::newRow("three-byte characters") << QString(100, QChar(0x6F22));
        QTest::newRow("four-byte characters") << QString::fromUtf8("😀").repeated(80);
    }

    void long_names_fit_on_a_character_boundary()
    {
        QFETCH(QString, track);
        QSet<QString> taken;
        // Each name is marked as taken, so the rounds give the plain name, then (2) up to (12).
        // The step from (9) to (10) needs one more byte for the number, which has to come off the
        // title.
        for (int n = 1; n <= 12; ++n) {
            const QString path =
                recordingFilePath("/r/", track, ".mp3", [&](const QString& p) { return taken.contains(p); });
            const QString name = path.mid(3);
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
            // The longest ending, "_(12).mp3", takes 9 bytes and leaves 246 for the title. With
            // four-byte characters 61 fit, 244 bytes, so the name has 253: a cut at a character
            // costs at most 3 bytes, well above this bound.
            QVERIFY2(name.toUtf8().size() > 240, "cut far more than needed");
            QCOMPARE(QString::fromUtf8(name.toUtf8()), name);  // no broken character
            // The last underscore is the mark, so what stands before it must be an unchanged
            // beginning of the track. This works because none of the tracks contains an
            // underscore.
            QVERIFY(track.startsWith(name.left(name.lastIndexOf('_'))));
            QVERIFY(!name.contains(QChar::ReplacementCharacter));
            taken.insert(path);
        }
    }

    // Whatever a value holds, the audio library splits the command line back into exactly the
    // arguments the player meant.
    void command_line_keeps_every_value_one_argument()
    {
        // The hard cases for quoting: quotes, a backslash right before a quote, and text that
        // looks like another --tt option. The artist ends in a backslash, which would swallow the
        // closing quote if it were not escaped.
        const QString title = "Say \"Hi\" \\\" - \"x\" --tt evil";
        const QString artist = "back\\slash\\";
        const QString comment = "Recorded from \"Quote\" FM using Sonetra player";
        const QString file = "/tmp/a folder/Say _Hi_ x_.mp3";
        const QString line = lameCommandLine("/opt/my player", title, artist, comment, file);
        std::vector<std::string> args;
        QVERIFY(sa::splitCommandLine(line.toStdString(), args));
        QStringList got;
        for (const std::string& a : args)
            got << QString::fromStdString(a);
        // The first "-" makes lame read the audio from standard input, and the file after it is
        // the output. The doubled slash before lame is part of what is expected; the system reads
        // it as one.
        QCOMPARE(got, QStringList({"/opt/my player//lame", "--preset", "standard", "--tt", title, "--ta", artist,
                                   "--id3v2-latin1", "--tc", comment, "-", file}));
    }

    void title_change_gives_one_tagged_file_per_track()
    {
        const QString first = "Café Tacvba - Él";
        const QString second = "Second Artist - Second \"Song\"";
        playIcecastWithTitle(first);
        const QStringList before = recordedFiles();
        QSignalSpy recording(player.get(), &Player::recordingChanged);
        player->toggleRecording();
        QVERIFY(player->isRecording());
        QTest::qWait(4000);
        // Recording is not touched here: the Player itself has to close the first file and open
        // the second when the new title arrives.
        setIcecastTitle(second);
        QTRY_COMPARE_WITH_TIMEOUT(player->track(), second, 20000);
        QTRY_VERIFY(player->isRecording());  // on again, in the second file
        QTest::qWait(3000);
        player->toggleRecording();
        QVERIFY(!player->isRecording());
        // Recording shows as off before lame has written its last bytes, so the files may be
        // probed only once the encoders are gone.
        QTRY_VERIFY_WITH_TIMEOUT(encodersFinished(), 15000);
        // The title change closed one file and opened the next: off and on between start and end.
        QCOMPARE(recording.count(), 4);
        // Four signals that begin with on and end with off: on, off at the title change, on again,
        // off at the second toggle.
        QCOMPARE(recording.first().first().toBool(), true);
        QCOMPARE(recording.last().first().toBool(), false);

        QStringList made = recordedFiles();
        for (const QString& f : before)
            made.removeAll(f);
        // Both quotes around Song become underscores and the mark follows, hence two underscores
        // at the end. The tags checked below keep the quotes.
        QCOMPARE(made, QStringList({"Café Tacvba - Él_.mp3", "Second Artist - Second _Song__.mp3"}));
        const Probe a = probe(recordings + made[0]);
        const Probe b = probe(recordings + made[1]);
        QVERIFY2(a.ok && b.ok, qPrintable(a.raw + "\n" + b.raw));
        // The track is split at " - ": what stands before it becomes the artist tag, what follows
        // the title tag. The comment tag carries the name of the station.
        QCOMPARE(a.title, QString("Él"));
        QCOMPARE(a.artist, QString("Café Tacvba"));
        QCOMPARE(a.comment, QString("Recorded from Local Icecast using Sonetra player"));
        QCOMPARE(b.title, QString("Second \"Song\""));
        QCOMPARE(b.artist, QString("Second Artist"));
        // The split comes where the title's audio is reached: each file holds its own seconds
        // (a buffer's worth of audio may move between them).
        QVERIFY2(a.seconds > 1.5 && b.seconds > 1.0 && a.seconds + b.seconds < 12,
                 qPrintable(QString("%1 + %2 s").arg(a.seconds).arg(b.seconds)));
    }

    void same_title_three_times_is_numbered()
    {
        // A title no other test uses, so that the series begins with the plain name.
        const QString title = "Series " + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        playIcecastWithTitle(title);
        QStringList names;
        // recordFor() waits for the encoder to end, so each file exists before the next name is
        // chosen; otherwise the same name could look free twice.
        for (int i = 0; i < 3; ++i)
            names << recordFor(1.0);
        QCOMPARE(names, QStringList({title + "_.mp3", title + "_(2).mp3", title + "_(3).mp3"}));
        for (const QString& n : names)
            QVERIFY2(probe(recordings + n).ok, qPrintable(n));
    }

    void hostile_titles_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("slash and colon") << "AC/DC - Back: In Black" << "AC_DC - Back_ In Black_.mp3"
                                         << "Back: In Black";
        QTest::newRow("quotes stay in the tag") << "Q - A \"quoted\" --ta x" << "Q - A _quoted_ --ta x_.mp3"
                                                << "A \"quoted\" --ta x";
        // 7 + 2 * 300 = 607 bytes, far over the limit for a name. mid(7) drops "Long - " and
        // leaves the 300 characters expected in the title tag. The empty name column means that
        // only the length of the file name is checked.
        const QString longTitle = "Long - " + QString(300, QChar(0xE9));
        QTest::newRow("too long for a file name") << longTitle << QString() << longTitle.mid(7);
    }

    void hostile_titles()
    {
        QFETCH(QString, track);
        QFETCH(QString, name);
        QFETCH(QString, title);
        playIcecastWithTitle(track);
        const QString file = recordFor(1.5);
        QVERIFY2(!file.isEmpty(), "no recording was made");
        if (!name.isEmpty())
            QCOMPARE(file, name);
        QVERIFY(file.toUtf8().size() <= 255);
        const Probe p = probe(recordings + file);
        QVERIFY2(p.ok, qPrintable(p.raw));
        QCOMPARE(p.title, title);  // the whole title, however long the name had to be cut
    }

    void stopping_playback_closes_a_complete_file()
    {
        const QString title = "Stopper " + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        playIcecastWithTitle(title);
        QSignalSpy recording(player.get(), &Player::recordingChanged);
        player->toggleRecording();
        QVERIFY(player->isRecording());
        // Recorded for 2.5 s, of which at least 1.5 s must be in the file; the margin covers audio
        // still on its way when the playback stops.
        QTest::qWait(2500);
        player->stop();
        QVERIFY(!player->isRecording());
        QCOMPARE(recording.last().first().toBool(), false);
        QTRY_VERIFY_WITH_TIMEOUT(encodersFinished(), 15000);
        const Probe p = probe(recordings + title + "_.mp3");
        QVERIFY2(p.ok, qPrintable(p.raw));
        QVERIFY2(p.seconds > 1.5, qPrintable(QString::number(p.seconds)));
    }

    // Rec while the new station still prebuffers would name the file after the previous title:
    // only a station whose sound plays is recorded.
    void no_recording_before_the_sound_plays()
    {
        player->stop();
        const QStringList before = recordedFiles();
        // Kept for a check after playback has begun, because a QVERIFY inside the lambda would
        // leave only the lambda. The toggle comes right from the signal, so it hits the
        // prebuffering state however short that is.
        bool recordedWhilePrebuffering = false;
        const QMetaObject::Connection watch =
            connect(player.get(), &Player::stateChanged, this, [&](Player::State state) {
                if (state != Player::State::Prebuffering)
                    return;
                player->toggleRecording();
                recordedWhilePrebuffering = player->isRecording();
            });
        player->play({"Local Icecast", {icecast + "/test.mp3"}, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Playing, 20000);
        // The lambda refers to a local variable of this test, and it would press Rec again at
        // every later station start.
        disconnect(watch);
        QVERIFY(!recordedWhilePrebuffering);
        QVERIFY(!player->isRecording());
        // Gives an encoder started by mistake the time to create its file before the folder is
        // compared.
        QTest::qWait(500);
        QCOMPARE(recordedFiles(), before);
        player->stop();
    }

    void missing_lame_reports_and_stays_idle()
    {
        playIcecastWithTitle("No Encoder - Here");
        QSignalSpy errors(player.get(), &Player::errorOccurred);
        QSignalSpy recording(player.get(), &Player::recordingChanged);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        // An empty folder as the whole PATH hides lame. PATH is put back right after the toggle,
        // because pgrep, curl and ffprobe are found through it too.
        qputenv("PATH", empty.path().toUtf8());
        player->toggleRecording();
        qputenv("PATH", path);
        QVERIFY(!player->isRecording());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().contains("Couldn't start encoding"));
        // One signal with "off" comes although recording was never on, so a button that already
        // shows "on" returns to "off".
        QCOMPARE(recording.count(), 1);
        QCOMPARE(recording.first().first().toBool(), false);
        player->stop();
        QCOMPARE(errors.count(), 1);  // nothing to stop, nothing to report
    }

    // The server closes after 4 s: the station is lost and comes back. The recording the user
    // started goes on in a new file of the same track; the file the drop cut is complete, and the
    // record button never says "recording" while nothing is written.
    void recording_goes_on_after_a_reconnect()
    {
        player->stop();
        const QStringList before = recordedFiles();
        player->play({"Closing", {QString("http://127.0.0.1:%1/close.mp3").arg(plainPort)}, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Playing, 15000);
        QSignalSpy recording(player.get(), &Player::recordingChanged);
        bool recordingWhileLost = false;
        connect(player.get(), &Player::stateChanged, this, [&](Player::State state) {
            if (state != Player::State::Playing && player->isRecording())
                recordingWhileLost = true;
        });
        player->toggleRecording();
        QVERIFY(player->isRecording());
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Reconnecting, 30000);
        QVERIFY(!player->isRecording());
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Playing, 15000);
        QTRY_VERIFY(player->isRecording());
        QTRY_COMPARE(recordedFiles().size(), before.size() + 2);  // lame makes its file once it runs

        // The new file grows while the sound plays.
        QStringList made = recordedFiles();
        for (const QString& f : before)
            made.removeAll(f);
        const QString resumed = recordings + made.last();
        const qint64 size = QFileInfo(resumed).size();
        // Growth is measured from a size taken after the reconnect: 8000 more bytes show that
        // sound is being encoded, not just that lame created its file.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(resumed).size() > size + 8000, 10000);
        player->stop();
        QVERIFY(!player->isRecording());
        QVERIFY(!recordingWhileLost);
        QList<bool> shown;
        for (const QList<QVariant>& args : recording)
            shown << args.first().toBool();
        // On by the toggle, off when the station is lost, on by the Player after the reconnect,
        // off by stop().
        QCOMPARE(shown, QList<bool>({true, false, true, false}));

        QTRY_VERIFY_WITH_TIMEOUT(encodersFinished(), 15000);
        QCOMPARE(made.size(), 2);
        for (const QString& f : made) {
            // The pattern has no room for a series number such as (2), so the two files must
            // differ in the number after Track.
            QVERIFY2(QRegularExpression("^Track \\d+_\\.mp3$").match(f).hasMatch(), qPrintable(f));
            const Probe p = probe(recordings + f);
            QVERIFY2(p.ok, qPrintable(f + ": " + p.raw));
        }
    }

    // An encoder program that sleeps before it reads: closing its file at every title change
    // must not hold up the GUI thread. Ten title changes of an ICY server, one a second.
    void slow_encoder_never_stalls_the_gui()
    {
        player->stop();
        QTemporaryDir bin;
        QFile script(bin.filePath("lame"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The real lame is looked up before PATH changes, so the script holds its full path; a
        // later lookup would find the script itself. exec keeps the process id, so the encoder
        // stays a direct child that pgrep can see, and "$@" passes the arguments on unchanged.
        script.write(("#!/bin/sh\nsleep 2\nexec " + QStandardPaths::findExecutable("lame") + " \"$@\"\n").toUtf8());
        // Closing writes the text out, and Linux refuses to run a file that is still open for
        // writing.
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + path);

        QStringList titles;
        // Twelve titles, one a second, joined with | for the server, so no title may contain that
        // character.
        for (int i = 1; i <= 12; ++i)
            titles << QString("Slow Artist - Song %1").arg(i);
        QProcess titled;
        titled.start("python3", {QFINDTESTDATA("../tools/icyserver.py"), "--port", "0", "--file",
                                 work.filePath("tone.mp3"), "--max-seconds", "120", "--title-every", "1",
                                 "--metaint", "4096", "--titles", titles.join('|')});
        QVERIFY(titled.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(titled.canReadLine(), 10000);
        const int port = listeningPort(titled.readLine());
        QVERIFY(port > 0);

        player->play({"Many Titles", {QString("http://127.0.0.1:%1/").arg(port)}, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(player->state(), Player::State::Playing, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->track().isEmpty(), 10000);
        // Created only after the first title has shown, so that title is not among the ten changes
        // counted.
        QSignalSpy titleChanges(player.get(), &Player::trackChanged);
        player->toggleRecording();
        QVERIFY(player->isRecording());
        // Starts here so that connecting and starting the first encoder are not measured, and is
        // read before stop() for the same reason.
        TickGapWatch gaps;
        QTRY_VERIFY_WITH_TIMEOUT(titleChanges.count() >= 10, 30000);
        const qint64 largest = gaps.largestGap();
        QVERIFY(player->isRecording());
        player->stop();
        // Only now, as each title change starts another encoder, which has to be the slow one.
        qputenv("PATH", path);
        qInfo() << "longest pause of the event loop:" << largest << "ms over" << titleChanges.count()
                << "title changes";
        // Waiting for even one encoder would show as a gap of about 2000 ms, the script's sleep.
        // 250 ms stays far below that and still tolerates a busy machine.
        QVERIFY2(largest < 250, qPrintable(QString("the event loop stood still for %1 ms").arg(largest)));
        QTRY_VERIFY_WITH_TIMEOUT(encodersFinished(), 30000);
        titled.terminate();
        titled.waitForFinished(3000);
    }
};

int main(int argc, char** argv)
{
    // QProcess, the timers and the waits in the tests need an application object, so it must exist
    // before the test runs.
    QCoreApplication app(argc, argv);
    TestRecording test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recording.moc"
