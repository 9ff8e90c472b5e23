// The road of a station as the main window shows it: real streams from Icecast, from the
// tests' own ICY server and from a plain HTTP server, real sound at the PulseAudio null sink.
// Needs the services of tests/tools/services.sh (its env file sourced).
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include "connectionprogress.h"
#include "mainwindow.h"
#include "connectionview.h"
#include "spectrumview.h"
#include "trayview.h"
#include "radiocl.h"
#include "shellconfig.h"
#include "stationcommands.h"
#include "stationlookup.h"
#include "treeitem.h"
#include "treemodel.h"
#include "ui_connectionprogress.h"
#include "ui_mainwindow.h"
#include "../support/testports.h"

namespace {

// How long /slow.mp3 keeps a request waiting: far longer than an abort may take on a loaded machine,
// and shorter than the player's 3 s network time-out, so that an open left alone would succeed.
const int kSlowAnswerMs = 2500;

QStringList g_dialogLines;  // every text the connect dialog's URL line showed
struct LogLine {
    qint64 ms;
    QString text;
};
QList<LogLine> g_log;
QElapsedTimer g_clock;
QtMessageHandler g_previousHandler = nullptr;

MainWindow* g_window = nullptr;
QMutex g_logMutex;  // the worker and the library's threads log too
void lookAtDialogLine();

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log.append({g_clock.elapsed(), message});
    }
    // Each URL handed to the worker was put on the dialog's line just before.
    if (message.startsWith("=>StartURL") && QThread::currentThread() == qApp->thread())
        lookAtDialogLine();
    if (qEnvironmentVariableIsSet("SONETRA_TEST_VERBOSE") || type != QtDebugMsg)
        g_previousHandler(type, context, message);
}

// Watches the connect dialog's URL line: read whenever a URL goes to the worker (the engine puts
// it on the line just before), when the dialog is shown, and by a 5 ms poll for status lines.
void lookAtDialogLine()
{
    if (!g_window || !g_window->connectionView->dialog())
        return;
    const QString text = g_window->connectionView->dialog()->ui->lURL->text();
    if (g_dialogLines.isEmpty() || g_dialogLines.last() != text)
        g_dialogLines.append(text);
}

class DialogLineWatcher : public QObject {
public:
    QTimer poll;
    DialogLineWatcher()
    {
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, this, [this] { look(); });
    }
    void look() { lookAtDialogLine(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ConnectionProgress*>(watched))
            look();
        return false;
    }
};

int countLog(const QString& needle, qint64 sinceMs = 0)
{
    QMutexLocker lock(&g_logMutex);
    int n = 0;
    for (const LogLine& l : g_log)
        if (l.ms >= sinceMs && l.text.contains(needle))
            ++n;
    return n;
}

// When the first line containing needle was logged at or after sinceMs; -1 when there is none, which
// every caller must check before it compares times.
qint64 firstLogMs(const QString& needle, qint64 sinceMs)
{
    QMutexLocker lock(&g_logMutex);
    for (const LogLine& l : g_log)
        if (l.ms >= sinceMs && l.text.contains(needle))
            return l.ms;
    return -1;
}

bool sameIcon(const QIcon& a, const QString& resource)
{
    return a.pixmap(22).toImage() == QIcon(resource).pixmap(22).toImage();
}

}  // namespace

class TestPlayback : public QObject {
    Q_OBJECT

    MainWindow* w = nullptr;
    QString icecast;
    QString tools;
    QTemporaryDir work;
    QProcess plainServer;
    QProcess icyServer;
    QProcess trickleServer;
    QString plainRequests;
    QString plain;            // the address of streamserver.py
    RefusingPort closedPort;  // nothing listens here
    DialogLineWatcher watcher;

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

    int plainRequestCount(const QString& path)
    {
        plainRequests += QString::fromUtf8(plainServer.readAllStandardOutput());
        return plainRequests.count("REQ " + path + "\n");
    }

    RadioCL* station(const QString& title)
    {
        TreeItem* folder = w->stations()->model()->rootItem->child(0);
        for (int i = 0; folder && i < folder->childCount(); ++i)
            if (folder->child(i)->radio && folder->child(i)->radio->title == title)
                return folder->child(i)->radio;
        qWarning() << "no station" << title;
        return nullptr;
    }

    bool settled() const
    {
        const Player::State state = w->player->state();
        return !w->connectionView->dialog() && (state == Player::State::Playing || state == Player::State::Stopped ||
                                          state == Player::State::Failed);
    }

    // Starts the station as a double-click does.
    void start(const QString& title)
    {
        w->stations()->play(indexOfRecord(*w->stations()->model(), station(title)));
    }

    // Starts the station as a double-click does; returns once the connect dialog has closed.
    void play(const QString& title)
    {
        g_dialogLines.clear();
        start(title);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 60000);
    }

    // The null sink's input that this process plays into (the audio library keeps it open while
    // it runs), so that the check hears this player only, not other programs on the same sink.
    QString ownSinkInput()
    {
        QProcess pactl;
        pactl.start("pactl", {"list", "sink-inputs"});
        pactl.waitForFinished(10000);
        QString index;
        for (const QString& line : QString::fromUtf8(pactl.readAll()).split('\n')) {
            if (line.startsWith("Sink Input #"))
                index = line.mid(12).trimmed();
            else if (line.trimmed() == QString("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()))
                return index;
        }
        return QString();
    }

    // Records `seconds` of what this process plays as a WAV file, keeping the event loop running.
    // The seconds count from the recorder's first data after its own start-up (0.3 s, left out:
    // it joins a sound already playing and can show a short gap there); on a loaded machine the
    // recorder can take seconds to connect, so a fixed time from its launch could hold nothing.
    QString recordSink(double seconds)
    {
        const QString wav = work.filePath(QString("cap%1.wav").arg(g_clock.elapsed()));
        const QString input = ownSinkInput();
        if (input.isEmpty())
            qWarning() << "no sink input of this process";
        const int rate = 44100, frameBytes = 4;
        const int startup = int(0.3 * rate) * frameBytes;
        const int want = startup + int(seconds * rate) * frameBytes;
        QProcess rec;
        rec.start("parec", {"-d", "testsink.monitor", "--monitor-stream=" + input, "--format=s16le",
                            "--rate=" + QString::number(rate), "--channels=2", "--raw"});
        rec.waitForStarted();
        QByteArray pcm;
        QElapsedTimer t;
        t.start();
        while (pcm.size() < want && rec.state() != QProcess::NotRunning && t.elapsed() < (seconds + 20) * 1000) {
            QTest::qWait(20);
            pcm += rec.readAllStandardOutput();
        }
        rec.kill();
        rec.waitForFinished(5000);
        pcm = pcm.mid(startup, want - startup);
        pcm.chop(pcm.size() % frameBytes);

        QFile file(wav);
        file.open(QIODevice::WriteOnly);
        QDataStream out(&file);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + pcm.size());
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(2) << quint32(rate) << quint32(rate * frameBytes)
            << quint16(frameBytes) << quint16(16);
        out.writeRawData("data", 4);
        out << quint32(pcm.size());
        out.writeRawData(pcm.constData(), pcm.size());
        return wav;
    }

    // Runs tonecheck.py; returns its exit code, its output in *out. A continuous tone must also have
    // no dropout inside it.
    enum class Gaps { Ignored, NoneAllowed };
    int toneCheck(const QString& wav, const QString& minSpan, QString* out, Gaps gaps = Gaps::Ignored)
    {
        QProcess check;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIN_SPAN", minSpan);
        if (gaps == Gaps::NoneAllowed)
            env.insert("MAX_GAPS", "0");
        check.setProcessEnvironment(env);
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start("python3", {tools + "/tonecheck.py", wav});
        check.waitForFinished(60000);
        *out = QString::fromUtf8(check.readAll()).trimmed();
        return check.exitCode();
    }

    void setIcecastTitle(const QString& query, const QString& mount = "/test.mp3")
    {
        QProcess curl;
        curl.start("curl", {"-s", "-u", "admin:adminpass",
                            icecast + "/admin/metadata?mount=" + mount + "&mode=updinfo&" + query});
        QVERIFY(curl.waitForFinished(10000));
        QVERIFY2(curl.readAll().contains("Metadata update successful"), "Icecast refused the title");
    }

    QString historyText()
    {
        QFile f(standardDataFolder() + "history.txt");
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    // Stopped after every URL failed: the reason in the track line and the tray's tooltip, the
    // tray's error icon; otherwise as stopped.
    void verifyFailed(const QString& text)
    {
        QCOMPARE(w->player->state(), Player::State::Failed);
        QCOMPARE(w->ui->lTrackNameTxt->text(), text);
        QCOMPARE(w->tray->trayIcon()->toolTip(), text);
        QVERIFY(sameIcon(w->tray->trayIcon()->icon(), ":/images/win/sonetra_tray_error.png"));
        QCOMPARE(w->ui->pbPlay->text(), QString("Play"));
        QVERIFY(!w->ui->pbRecord->isEnabled());
        QVERIFY(!w->connectionView->dialog());
    }

    void verifyStopped()
    {
        QVERIFY(!w->player->isPlaying());
        QVERIFY(!w->player->isReconnecting());
        QCOMPARE(w->ui->pbPlay->text(), QString("Play"));
        QVERIFY(!w->ui->pbRecord->isEnabled());
        QCOMPARE(w->ui->lTrackNameTxt->text(), QString());
        QCOMPARE(w->ui->lStationNameTxt->text(), QString());
        QCOMPARE(w->ui->lStationURL->text(), QString());
        QCOMPARE(w->ui->lGenreTxt->text(), QString());
        QCOMPARE(w->ui->lNetUsageTxt->text(), QString("-"));
        QCOMPARE(w->ui->lAudioQuality->text(), QString("-"));
        QVERIFY(w->player->idle());
        QVERIFY(!w->spectrum->isTicking());
        QCOMPARE(w->tray->trayIcon()->toolTip(), QString("Sonetra"));
        QVERIFY(sameIcon(w->tray->trayIcon()->icon(), ":/images/win/sonetra_tray_inactive.png"));
        QVERIFY(!w->connectionView->dialog());
    }

private slots:
    void initTestCase()
    {
        // After QTest's own handler, which then gets every message passed on.
        g_previousHandler = qInstallMessageHandler(recordMessage);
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

        int plainPort = 0;
        int icyPort = 0;
        int tricklePort = 0;  // answers, then 2 bytes a second
        startServer(plainServer, {QFINDTESTDATA("streamserver.py"), "--port", "0", "--file", mp3, "--max-seconds",
                                  "600", "--pls-urls", "{self}/new-a|{self}/new-b", "--header-delay",
                                  QString::number(kSlowAnswerMs / 1000.0)},
                    &plainPort);
        startServer(icyServer, {tools + "/icyserver.py", "--port", "0", "--file", mp3, "--max-seconds", "600",
                                "--encoding", "latin-1", "--title-every", "600", "--titles",
                                QString::fromUtf8("Chanson Française - Été")},
                    &icyPort);
        startServer(trickleServer, {tools + "/trickleserver.py", "0", "body", "600"}, &tricklePort);
        plain = QString("http://127.0.0.1:%1").arg(plainPort);

        QVERIFY(closedPort.port() > 0);
        const QString refused = QString("http://127.0.0.1:%1/").arg(closedPort.port());
        QFile list(standardDataFolder() + "radiolist.txt");
        QVERIFY(list.open(QIODevice::WriteOnly));
        const QStringList stations = {
            "Failover\t\t" + refused + "\t" + icecast + "/missing.mp3\t" + icecast + "/test.mp3",
            "Playlist\t" + plain + "/list.pls\t" + refused + "\t" + plain + "/old",
            "Icy\t\thttp://127.0.0.1:" + QString::number(icyPort) + "/",
            "Plain\t\t" + plain + "/plain.mp3",
            "Closing\t\t" + plain + "/close.mp3",
            "Slow\t\t" + plain + "/slow.mp3",
            "Once\t\t" + plain + "/once.mp3",
            "Icecast\t\t" + icecast + "/test.mp3",
            "Ogg\t\t" + icecast + "/test.ogg",
            "Trickle\t\thttp://127.0.0.1:" + QString::number(tricklePort) + "/",
        };
        list.write("Tests\n");
        for (const QString& s : stations)
            list.write((" " + s + "\n").toUtf8());
        list.close();


        w = new MainWindow();
        g_window = w;
        w->INITDIALOG();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(station("Icecast"));

        qApp->installEventFilter(&watcher);
        watcher.poll.start();
    }

    void cleanupTestCase()
    {
        g_window = nullptr;
        delete w;
        for (QProcess* p : {&plainServer, &icyServer, &trickleServer}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }

    void init()
    {
        w->player->stop();
        QTRY_VERIFY(!w->player->openRunning());
    }

    void failover_reaches_third_url_and_dialog_shows_each()
    {
        const qint64 since = g_clock.elapsed();
        play("Failover");
        const QStringList urls = *station("Failover")->urls;
        QCOMPARE(g_dialogLines, urls);
        QCOMPARE(countLog("trying ", since), 2);
        QVERIFY(w->player->isPlaying());
        QCOMPARE(w->player->stream() != 0, true);
        // Labels from Icecast's HTTP response headers.
        QTRY_COMPARE(w->ui->lStationNameTxt->text(), QString("Test Radio"));
        QCOMPARE(w->ui->lGenreTxt->text(), QString("Testing"));
        QVERIFY(w->ui->lStationURL->text().contains("<a href=\"http://radio.example/\">http://radio.example/</a>"));
        QVERIFY(sameIcon(w->tray->trayIcon()->icon(), ":/images/win/sonetra_tray_active.png"));
        QVERIFY(w->ui->pbRecord->isEnabled());
        // Station line after an empty line in the history.
        QVERIFY(QRegularExpression("(?:^|\n)\n\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d     Failover\n").match(historyText()).hasMatch());
    }

    void all_urls_failing_refetch_playlist_once_then_stop()
    {
        const int before = plainRequestCount("/list.pls");
        const qint64 since = g_clock.elapsed();
        play("Playlist");
        QTRY_COMPARE(plainRequestCount("/new-b"), 1);
        QCOMPARE(plainRequestCount("/list.pls"), before + 1);
        QCOMPARE(plainRequestCount("/new-a"), 1);
        QVERIFY(g_dialogLines.contains("repulling streams from playlist"));
        QCOMPARE(countLog("Connection aborted", since), 1);

        QCOMPARE(*station("Playlist")->urls, QStringList({plain + "/new-a", plain + "/new-b"}));
        QFile list(standardDataFolder() + "radiolist.txt");
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QString saved = QString::fromUtf8(list.readAll());
        QVERIFY2(saved.contains(plain + "/new-a\t" + plain + "/new-b"), qPrintable(saved));
        QVERIFY(!saved.contains(plain + "/old"));
        // The last attempt failed: the window is stopped, not left reading "Stop", and says why
        // where the listener looks, until the next start or stop.
        verifyFailed("Could not connect to Playlist: server answered 404");

        // Every start of the user's gets its one re-fetch.
        play("Playlist");
        QCOMPARE(plainRequestCount("/list.pls"), before + 2);
        verifyFailed("Could not connect to Playlist: server answered 404");
        w->player->stop();
        verifyStopped();
    }

    void icy_headers_and_latin1_title_reach_labels()
    {
        play("Icy");
        QVERIFY(w->player->isPlaying());
        QTRY_COMPARE(w->ui->lStationNameTxt->text(), QString("Local ICY Test"));
        QCOMPARE(w->ui->lGenreTxt->text(), QString("Test Genre"));
        QCOMPARE(w->ui->lAudioQuality->text(), QString("128"));
        QVERIFY(w->ui->lStationURL->text().contains("href=\"http://icy.example/\""));
        const QString title = QString::fromUtf8("Chanson Française - Été");
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->lTrackNameTxt->text(), title, 10000);
        QTRY_VERIFY(historyText().contains("          " + title + "\n"));
        QCOMPARE(w->tray->trayIcon()->toolTip(), title);
    }

    void icecast_title_change_reaches_label_and_history()
    {
        play("Icecast");
        QVERIFY(w->player->isPlaying());
        const QString id = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        const QString title = "Engine Artist & Co - Song " + id;
        setIcecastTitle("song=" + QUrl::toPercentEncoding(title));
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->lTrackNameTxt->text(), title, 20000);
        QTRY_VERIFY(QRegularExpression("\\d\\d:\\d\\d          " + QRegularExpression::escape(title) + "\n")
                        .match(historyText()).hasMatch());
        QCOMPARE(w->tray->trayIcon()->toolTip(), title);  // "Engine Artist & Co - ...", ampersand as it is

        // Icecast turns a title sent as UTF-8 into the mount's Latin-1.
        const QString latin = QString::fromUtf8("Café Crème - Señor ") + id;
        setIcecastTitle("charset=UTF-8&song=" + QUrl::toPercentEncoding(latin));
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->lTrackNameTxt->text(), latin, 20000);
        QTRY_VERIFY(historyText().contains("          " + latin + "\n"));
    }

    void ogg_comments_give_title_and_chained_change()
    {
        play("Ogg");
        QVERIFY(w->player->isPlaying());
        QTRY_COMPARE(w->ui->lStationNameTxt->text(), QString("Ogg Radio"));
        // The first title comes from the stream's comments (artist and title).
        QTRY_VERIFY(w->ui->lTrackNameTxt->text().contains(" - "));
        const QString id = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        // Icecast starts a new chained Ogg stream with the new comments.
        setIcecastTitle("artist=Ogg%20Artist%20" + id + "&title=Ogg%20Title", "/test.ogg");
        QTRY_COMPARE_WITH_TIMEOUT(w->ui->lTrackNameTxt->text(), "Ogg Artist " + id + " - Ogg Title", 40000);
    }

    void untitled_tracks_are_numbered_across_starts()
    {
        play("Plain");
        QVERIFY(w->player->isPlaying());
        const QRegularExpression re("^Track (\\d+)$");
        QTRY_VERIFY(re.match(w->ui->lTrackNameTxt->text()).hasMatch());
        const int first = re.match(w->ui->lTrackNameTxt->text()).captured(1).toInt();
        QVERIFY(first >= 1);
        w->player->stop();
        play("Plain");
        QTRY_COMPARE(w->ui->lTrackNameTxt->text(), QString("Track %1").arg(first + 1));
        QCOMPARE(w->ui->lStationNameTxt->text(), QString());  // an HTTP response without icy headers
    }

    void stale_end_does_not_restart_new_stream()
    {
        play("Icecast");
        const HSTREAM previous = w->player->stream();
        QVERIFY(previous);
        const int before = plainRequestCount("/plain.mp3");
        const qint64 since = g_clock.elapsed();
        play("Plain");
        QVERIFY(w->player->isPlaying());
        // The end of the stream left behind, arriving late from the library's sync thread.
        emit w->player->SendSyncLost(previous);
        QTest::qWait(1000);
        QCOMPARE(countLog("Restarting...", since), 0);
        QCOMPARE(countLog("Sync lost", since), 0);
        QVERIFY(w->player->isPlaying() && !w->player->isReconnecting());
        QCOMPARE(plainRequestCount("/plain.mp3"), before + 1);
    }

    void download_rate_shows_from_third_sample()
    {
        play("Plain");
        QTRY_VERIFY_WITH_TIMEOUT(w->ui->lNetUsageTxt->text() != "-" && w->ui->lNetUsageTxt->text() != "", 5000);
        bool ok = false;
        const int rate = w->ui->lNetUsageTxt->text().toInt(&ok);
        QVERIFY(ok && rate > 0);
        QVERIFY(w->ui->pbBufferStatus->value() >= 0 && w->ui->pbBufferStatus->value() <= 100);
    }

    void server_closing_leads_to_reconnect()
    {
        const int before = plainRequestCount("/close.mp3");
        const qint64 since = g_clock.elapsed();
        // What the window shows, and the pause before the first attempt, at the very moment the
        // player turns to reconnecting (the window's own slot has run by then): the error state
        // comes with the end of the stream, not with some later tick.
        QString tooltipAtReconnect;
        int firstPauseMs = -1;
        const QMetaObject::Connection watch =
            connect(w->player, &Player::stateChanged, this, [&](Player::State state) {
                if (state == Player::State::Reconnecting && firstPauseMs < 0) {
                    tooltipAtReconnect = w->tray->trayIcon()->toolTip();
                    firstPauseMs = w->player->reconnectPause();
                }
            });
        play("Closing");
        QVERIFY(w->player->isPlaying());
        QTRY_VERIFY(!w->ui->lTrackNameTxt->text().isEmpty());
        // The server closes after 3 s; the buffered audio plays out, then the end is seen.
        QTRY_COMPARE_WITH_TIMEOUT(w->tray->trayIcon()->toolTip(), QString("Connection lost: Reconnecting..."), 20000);
        disconnect(watch);
        const qint64 endSync = firstLogMs("EndSync", since);
        QVERIFY(endSync > 0);
        QCOMPARE(tooltipAtReconnect, QString("Connection lost: Reconnecting..."));
        QCOMPARE(firstPauseMs, 500);
        QVERIFY(sameIcon(w->tray->trayIcon()->icon(), ":/images/win/sonetra_tray_error.png"));
        QCOMPARE(w->ui->lTrackNameTxt->text(), QString::fromUtf8("Reconnecting…"));
        QCOMPARE(w->ui->lStationNameTxt->text(), QString());
        QVERIFY(w->player->isReconnecting());
        QVERIFY(!w->player->supervising());
        // A new connection attempt follows, through the connect dialog.
        QTRY_VERIFY_WITH_TIMEOUT(plainRequestCount("/close.mp3") >= before + 2, 5000);
        QVERIFY(countLog("Retry ping", since) >= 1);
        const qint64 restart = firstLogMs("Reconnecting, attempt", endSync);
        QVERIFY2(restart >= 0, "no new start after the end of the stream");
        w->player->stop();
        verifyStopped();
    }

    // A lost station is tried again (with growing pauses) while its server refuses, until the
    // user stops; then the window is stopped.
    void failed_reconnect_keeps_trying_until_stop()
    {
        const qint64 since = g_clock.elapsed();
        play("Once");  // the server streams once, closes, and answers 404 afterwards
        QVERIFY(w->player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(countLog("Retry ping", since) >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(plainRequestCount("/once.mp3") >= 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(w->player->isReconnecting() && !w->connectionView->dialog(), 20000);
        QVERIFY(!w->player->isPlaying());
        w->player->stop();
        verifyStopped();
        QCOMPARE(w->player->stream(), HSTREAM(0));
    }

    void cancel_really_cancels()
    {
        const int before = plainRequestCount("/slow.mp3");
        const qint64 since = g_clock.elapsed();
        start("Slow");
        QVERIFY(w->connectionView->dialog());
        // Cancel while the open waits for the server's answer.
        QTRY_COMPARE_WITH_TIMEOUT(plainRequestCount("/slow.mp3"), before + 1, 20000);
        const qint64 clicked = g_clock.elapsed();
        QTest::mouseClick(w->connectionView->dialog()->ui->pbCancel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QCOMPARE(countLog("Connection aborted", since), 1);
        verifyStopped();
        // The server answers kSlowAnswerMs after the request; the open is aborted long before, and
        // its late result is dropped.
        QTRY_COMPARE_WITH_TIMEOUT(countLog("A stream open of an abandoned start failed", since), 1, 10000);
        QVERIFY(firstLogMs("A stream open of an abandoned start failed", since) - clicked < kSlowAnswerMs - 1000);
        QTest::qWait(kSlowAnswerMs);  // past the server's answer
        QCOMPARE(countLog("Stream opened after the start was cancelled", since), 0);
        QCOMPARE(plainRequestCount("/slow.mp3"), before + 1);
        QCOMPARE(w->player->stream(), HSTREAM(0));
        verifyStopped();
    }

    // A server that answers and then sends 2 bytes a second: Cancel must not wait for it, the next
    // station must be the one that shows, and the GUI thread never stalls meanwhile.
    void cancel_during_trickle_then_another_station_plays()
    {
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(50);
        connect(&ticker, &QTimer::timeout, [&] {
            longestGap = qMax(longestGap, sinceTick.restart());
        });
        sinceTick.start();
        ticker.start();

        const qint64 since = g_clock.elapsed();
        start("Trickle");
        QVERIFY(w->connectionView->dialog());
        QTRY_VERIFY(countLog("Creating stream", since) >= 1);
        QTest::qWait(1500);  // well into the trickle
        QCOMPARE(w->player->state(), Player::State::Connecting);
        QTest::mouseClick(w->connectionView->dialog()->ui->pbCancel, Qt::LeftButton);
        verifyStopped();  // at once, not when the open gives up

        play("Icecast");
        QVERIFY(w->player->isPlaying());
        QTRY_COMPARE(w->ui->lStationNameTxt->text(), QString("Test Radio"));
        QTRY_VERIFY(QRegularExpression("\n\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d     Icecast\n")
                        .match(historyText()).hasMatch());
        // Whatever the trickling open does later, it never shows.
        QTest::qWait(3000);
        QCOMPARE(w->ui->lStationNameTxt->text(), QString("Test Radio"));
        QVERIFY(!historyText().contains("     Trickle\n"));
        QCOMPARE(countLog("Stream opened after the start was cancelled", since), 0);
        QVERIFY(w->player->isPlaying());
        ticker.stop();
        QVERIFY2(longestGap <= 250, qPrintable(QString("the GUI thread stalled %1 ms").arg(longestGap)));
    }

    void tone_while_playing_silence_after_stop()
    {
        play("Icecast");
        QVERIFY(w->player->isPlaying());
        QString out;
        const QString playing = recordSink(3.0);
        QVERIFY2(toneCheck(playing, "2.0", &out, Gaps::NoneAllowed) == 0, qPrintable(out));
        w->player->stop();
        verifyStopped();
        QCOMPARE(w->player->stream(), HSTREAM(0));
        // The output closes when nothing plays, so nothing of ours reaches the sink; should it stay
        // open a while, it must carry silence.
        QElapsedTimer closing;
        closing.start();
        while (!ownSinkInput().isEmpty() && closing.elapsed() < 3000)
            QTest::qWait(100);
        if (!ownSinkInput().isEmpty()) {
            const QString stopped = recordSink(1.5);
            QVERIFY2(toneCheck(stopped, "0.1", &out) != 0 && out.contains("silent"), qPrintable(out));
        }
    }

    void stop_aborts_an_open_in_progress()
    {
        const int before = plainRequestCount("/slow.mp3");
        w->player->play({"Slow", {station("Slow")->getURL(0)}, QString()});
        QVERIFY(w->player->openRunning());
        QTRY_COMPARE(plainRequestCount("/slow.mp3"), before + 1);
        QElapsedTimer t;
        t.start();
        w->player->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!w->player->openRunning(), kSlowAnswerMs);
        QVERIFY(t.elapsed() < kSlowAnswerMs - 1000);  // long before the server would answer
        QVERIFY(!w->player->isPlaying());
        QCOMPARE(w->player->stream(), HSTREAM(0));
        verifyStopped();
    }

    // Last: it takes a station out of the tree. The station commands ask for the stop; the window
    // hands that to the Player.
    void deleting_the_playing_station_stops_the_player()
    {
        play("Ogg");
        QVERIFY(w->player->isPlaying());
        const QModelIndex ogg = indexOfRecord(*w->stations()->model(), station("Ogg"));
        QVERIFY(w->stations()->model()->removeRows(ogg.row(), 1, ogg.parent()));
        QVERIFY(w->stations()->playingRecord() == nullptr);
        QCOMPARE(w->player->state(), Player::State::Stopped);
        verifyStopped();
    }
};

int main(int argc, char** argv)
{
    // A fresh profile: the data folder, its station list and history belong to this run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_clock.start();

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(settingsOrganization());
    QCoreApplication::setApplicationName(settingsApplication());
    QDir().mkpath(standardDataFolder());

    TestPlayback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_playback.moc"
