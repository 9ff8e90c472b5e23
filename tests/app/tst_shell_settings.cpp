// The shell inside one process, on the X display of services.sh: configuration and proxy, the log without the proxy
// password, error boxes, the recordings folder, the installation identifier and the volume
// slider. Each case builds a real MainWindow on the PulseAudio null sink of services.sh.
#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <thread>

#include "errormessages.h"
#include "mainwindow.h"
#include "onlineservices.h"
#include "trayview.h"
#include "shellconfig.h"
#include "ui_mainwindow.h"
#include "../support/freshprofile.h"

namespace {

// Guards logLines. Qt calls a message handler on whichever thread logs, while the test thread
// drains the list, so both sides take this lock.
QMutex logMutex;
QStringList logLines;

// Keeps the bare text and drops type and context, as the checks search for words. Nothing reaches
// the console while this handler is installed.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker locker(&logMutex);
    logLines << text;
}

// Copies and empties the list under a single lock: a line logged at the same moment lands in this
// result or in the next one, not in both and not in neither.
QStringList takeLog()
{
    QMutexLocker locker(&logMutex);
    QStringList lines = logLines;
    logLines.clear();
    return lines;
}

// Replaces the configuration with exactly these bytes. Without the Text flag Qt leaves line ends
// alone, so a caller's CR LF, lone CR or byte order mark reaches the player as given. The data
// folder must exist, which init() sees to, and the call must come before build(). A failing
// QVERIFY leaves this helper but not the calling case.
void writeConfig(const QByteArray& body)
{
    QFile cfg(standardDataFolder() + "sonetra.cfg");
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(body);
}

// The caller owns the result. The cases hold it in a unique_ptr because destroying a QSettings
// also writes its pending changes out.
QSettings* storedSettings() { return new QSettings(settingsOrganization(), settingsApplication()); }

// Runs fn while a modal box is open and returns that box's title and text, closing it.
QPair<QString, QString> modalBoxOf(const std::function<void()>& fn)
{
    QPair<QString, QString> seen;
    // The timer cannot fire before an event loop runs. A modal box opened by fn() runs its own
    // loop, so this lambda executes inside fn(), while the box is open.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The cast gives null both when no modal widget is active and when it is something other
        // than a message box.
        if (!box)
            return;
        seen = {box->windowTitle(), box->text()};
        // Ends the box's loop. Without this, fn() would stay blocked, as nobody is there to press
        // a button.
        box->done(0);
    });
    fn();
    return seen;
}

}  // namespace

// Cases follow one pattern: init() leaves an empty profile, the case writes the configuration or
// stored settings it needs, build() starts a window on them, and the checks read that window's
// members. What the window reads at its start has to be in place before build(), and one window
// must be gone before the next is built.
class ShellSettingsTest : public QObject {
    Q_OBJECT

    MainWindow* build()
    {
        // Construction takes two steps, and the cases use the window after both. The caller owns
        // the raw pointer and puts it in a unique_ptr, so the window also goes away when a failed
        // QVERIFY returns early.
        auto* w = new MainWindow();
        w->INITDIALOG();
        return w;
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the cases, so a missing server is
        // reported once instead of by each of them.
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        // The player ends the process without a device; find out here instead.
        AudioSession probe;
        // The probe is a local object, gone before the first case builds its window.
        QVERIFY2(probe.start(), "the audio library cannot open the null sink");
    }

    // Qt Test runs this before each case and before each row of a data-driven case. The folder is
    // made again after the removal because writeConfig() does not create it. Clearing the settings
    // keeps an identifier, volume or window size stored by one case from steering the next.
    void init()
    {
        QDir(standardDataFolder()).removeRecursively();
        QDir().mkpath(standardDataFolder());
        std::unique_ptr<QSettings>(storedSettings())->clear();
    }

    // The rows pin two rules: the password appears only together with a user, and only in the text
    // for the library. With "bob" and "pw" the library gets bob:pw@gate:8080 and the log
    // bob@gate:8080; with "pw" alone both get gate:8080.
    void proxyText_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("forLibrary");
        QTest::addColumn<QString>("forLog");
        QTest::newRow("user, no password") << "bob" << "" << "bob@gate:8080" << "bob@gate:8080";
        QTest::newRow("no user") << "" << "" << "gate:8080" << "gate:8080";
        QTest::newRow("user and password") << "bob" << "pw" << "bob:pw@gate:8080" << "bob@gate:8080";
        QTest::newRow("password without user") << "" << "pw" << "gate:8080" << "gate:8080";
    }

    void proxyText()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, forLibrary);
        QFETCH(QString, forLog);
        // The leading :: is needed, since this slot has the same name and would hide the free
        // function. The last argument picks the form: false for the library, true for the log.
        QCOMPARE(::proxyText("gate", "8080", user, password, false), forLibrary);
        QCOMPARE(::proxyText("gate", "8080", user, password, true), forLog);
    }

    // The configured proxy reaches the audio library (a stream request arrives at our proxy with
    // the credentials) and the network manager, and no log line carries the password.
    void proxyReachesLibraryAndNetworkButNotTheLog()
    {
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));  // a free port
        const QString port = QString::number(proxy.serverPort());
        QByteArray request;
        // These lambdas run on the test thread, and only while its event loop turns, which here
        // happens in the QTRY wait further down.
        connect(&proxy, &QTcpServer::newConnection, [&] {
            QTcpSocket* s = proxy.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, [&request, s] {
                request += s->readAll();
                // The request may arrive in several pieces. Answering at the blank line that ends
                // the headers makes sure the credentials are in the buffer before the open can
                // finish.
                if (request.contains("\r\n\r\n")) {
                    s->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
                    s->disconnectFromHost();
                }
            });
        });

        writeConfig(("proxy=127.0.0.1\r\nproxyport=" + port + "\r\nproxyuser=bob\r\nproxypass=Pw-7Xq9z\r\n").toUtf8());
        // Drops lines left from before. The handler goes in ahead of build() so that what the
        // player logs while starting is checked too.
        takeLog();
        qInstallMessageHandler(captureMessages);
        std::unique_ptr<MainWindow> w(build());

        std::atomic<bool> done{false};
        // The open blocks until the proxy has answered, and the proxy lives on the test thread, so
        // the call needs a thread of its own; made here directly, it would keep the proxy from
        // answering. The top-level domain "invalid" is reserved and does not resolve, so the
        // request can get through only by way of the proxy.
        std::thread opener([&done] {
            BASS_StreamCreateURL("http://radio.invalid/stream.mp3", 0, 0, nullptr, nullptr);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 15000);
        opener.join();
        w->writeSettings();
        // The window is destroyed while the handler is still installed, so lines logged while
        // storing settings and shutting down are searched for the password as well.
        w.reset();
        qInstallMessageHandler(nullptr);
        const QStringList log = takeLog();

        // A client talking to a proxy puts the whole address in the GET line, where a direct
        // request would carry just the path. Basic credentials are "user:password" in Base64, so
        // the expected header is computed the same way.
        QVERIFY2(request.startsWith("GET http://radio.invalid/stream.mp3"), request.constData());
        QVERIFY2(request.contains("Proxy-Authorization: Basic " + QByteArray("bob:Pw-7Xq9z").toBase64()),
                 request.constData());
        QVERIFY(log.filter("BASSProxy=").size() == 2);
        QVERIFY2(log.filter("BASSProxy=").first().contains("bob@127.0.0.1:" + port), qPrintable(log.join('\n')));
        for (const QString& line : log)
            QVERIFY2(!line.contains("Pw-7Xq9z"), qPrintable(line));
    }

    void networkManagersGetTheHttpProxy()
    {
        writeConfig("proxy=gate\r\nproxyport=8080\r\nproxyuser=bob\r\nproxypass=pw\r\n");
        std::unique_ptr<MainWindow> w(build());
        const QNetworkProxy p = w->online->network()->proxy();
        QCOMPARE(p.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(p.hostName(), QString("gate"));
        QCOMPARE(p.port(), quint16(8080));
        QCOMPARE(p.user(), QString("bob"));
        QCOMPARE(p.password(), QString("pw"));
        w.reset();

        writeConfig("proxy=gate\r\nproxyport=eighty\r\n");
        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        // "eighty" is not a number and ends up as port 0; the player still starts with such a
        // configuration.
        QCOMPARE(w->online->network()->proxy().port(), quint16(0));
        w.reset();

        writeConfig("#proxy=gate\r\n");
        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        // The commented-out line counts as no proxy, so the manager keeps Qt's default type
        // instead of an HTTP proxy with an empty host.
        QCOMPARE(w->online->network()->proxy().type(), QNetworkProxy::DefaultProxy);
    }

    // -1234 asks for the library's own last error, which the case sets to 5 beforehand, so the box
    // shows code 5 and its text. Other codes are shown as passed: 10 has no text and leaves that
    // line blank, and -1 gets the "mystery" wording.
    void errorBoxes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("last error: invalid handle")
            << -1234 << "\n\n BASS_ChannelPlay of URL failed \n   \n(error code: 5)   \ninvalid handle   \n";
        QTest::newRow("unknown code") << 10 << "\n\n BASS_ChannelPlay of URL failed \n   \n(error code: 10)   \n   \n";
        QTest::newRow("mystery") << -1 << "\n\n BASS_ChannelPlay of URL failed \n   \n(error code: -1)   \nsome other mystery problem   \n";
    }

    void errorBoxes()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        std::unique_ptr<MainWindow> w(build());
        // Playing a handle that does not exist sets the library's last error to 5, which the -1234
        // row relies on. It comes after build() because later library calls replace the last
        // error.
        QVERIFY(!BASS_ChannelPlay(0x7fff1234, FALSE));
        QCOMPARE(BASS_ErrorGetCode(), 5);
        const auto box = modalBoxOf([&] { w->errors->Error("\n BASS_ChannelPlay of URL failed \n", code, true); });
        QCOMPARE(box.first, QString("Sonetra"));
        QCOMPARE(box.second, text);
        // A modal box leaves nothing in messageBox once closed, unlike the non-modal boxes in
        // nonModalBoxesStack().
        QVERIFY(!w->errors->messageBox);
    }

    void systemErrorBoxCarriesTheSystemText()
    {
        std::unique_ptr<MainWindow> w(build());
        int used = 0;
        const auto box = modalBoxOf([&] { used = w->errors->showWindowsError("\nUnable to initialize BASS library\n", 86, false); });
        // A code passed in is used and handed back unchanged. The expected text is taken from
        // strerror() at run time, since its wording depends on system and locale.
        QCOMPARE(used, 86);
        QCOMPARE(box.second, QString("\n \nUnable to initialize BASS library\n \n Failed with Error 86: \n %1 \n")
                                 .arg(QString::fromLocal8Bit(strerror(86))));
    }

    void nonModalBoxesStack()
    {
        std::unique_ptr<MainWindow> w(build());
        w->errors->showMessageBox("first", "", false, 10, 20, true);
        // messageBox points at the newest box, so the first one must be remembered before the
        // second call moves the pointer on.
        QMessageBox* first = w->errors->messageBox;
        QVERIFY(first && first->isVisible());
        // An empty title falls back to the program's name.
        QCOMPARE(first->windowTitle(), QString("Sonetra"));
        QCOMPARE(first->pos(), QPoint(10, 20));
        w->errors->showMessageBox("second", "Other", false, -1, -1, true);
        QVERIFY(first->isVisible());
        QVERIFY(w->errors->messageBox != first && w->errors->messageBox->isVisible());
    }

    // The folder always comes out with exactly one closing slash: "/srv/rec", "/srv/rec/" and
    // "/srv/rec//" all give "/srv/rec/". An empty, missing or commented-out entry gives the music
    // folder.
    void recordingFolder_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("expected");
        const QString music = QStandardPaths::standardLocations(QStandardPaths::MusicLocation).value(0) + "/";
        QTest::newRow("empty: music folder") << QByteArray("recpath=") << music;
        QTest::newRow("absent: music folder") << QByteArray("#recpath=/tmp") << music;
        QTest::newRow("separator appended") << QByteArray("recpath=/srv/rec") << "/srv/rec/";
        QTest::newRow("one trailing separator kept") << QByteArray("recpath=/srv/rec/") << "/srv/rec/";
        QTest::newRow("repeated trailing separators") << QByteArray("recpath=/srv/rec//") << "/srv/rec/";
        // In the file this is a single backslash. It is an ordinary character here, neither
        // separator nor escape, so a slash is still added after it.
        QTest::newRow("backslash kept as written") << QByteArray("recpath=/srv/a\\b") << "/srv/a\\b/";
    }

    void recordingFolder()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        // The tested line sits between two others on purpose. The byte order mark must not stop
        // the first line from being read as a comment, and the last line has no line end yet must
        // still count.
        writeConfig("\xef\xbb\xbf#proxy=\r\n" + line + "\r\nvisual=plugins/x.milk");
        std::unique_ptr<MainWindow> w(build());
        QCOMPARE(w->settings.recordingPath, expected);
        QCOMPARE(w->settings.visualPlugin, QString("plugins/x.milk"));
    }

    void defaultConfigurationIsCreated()
    {
        // init() has emptied the data folder, so this start has to create the file itself.
        std::unique_ptr<MainWindow> w(build());
        QFile cfg(standardDataFolder() + "sonetra.cfg"), builtIn(":/sonetra.cfg");
        QVERIFY(cfg.open(QIODevice::ReadOnly) && builtIn.open(QIODevice::ReadOnly));
        const QByteArray bytes = cfg.readAll();
        QCOMPARE(bytes, builtIn.readAll());
        QVERIFY(bytes.startsWith("\xef\xbb\xbf"));
        // Equal counts of CR LF and of LF mean that no line ends in a bare LF. Ten line ends and
        // none at the very end make eleven lines.
        QCOMPARE(bytes.count("\r\n"), 10);
        QCOMPARE(bytes.count('\n'), 10);
        QVERIFY(!bytes.endsWith('\n'));
        QCOMPARE(w->settings.visualPlugin, defaultVisualPlugin());
        QCOMPARE(w->settings.visualPlugin, QString("plugins/vis_spectrum.milk"));
        QVERIFY(!w->settings.network.hasProxy());
    }

    // Values hold what the file holds: commas, semicolons, blanks and backslashes included, in
    // any line-end convention; "#" lines are comments.
    void configurationValuesAreReadAsWritten_data()
    {
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void configurationValuesAreReadAsWritten()
    {
        QFETCH(QByteArray, lineEnd);
        // These values hold characters an INI reader such as QSettings would interpret: a comma
        // makes a list, a backslash starts an escape, and semicolons and quotes have meanings too.
        // The commented proxy and recpath lines differ from the real ones, so a reader that took
        // them would show it.
        const QList<QByteArray> lines = {"\xef\xbb\xbf#proxy=commented.example", "proxy=gate.example",
                                         "proxyport=8080", "proxyuser=a;b", "proxypass=se,cret\\x\"q",
                                         "#recpath=/not/this", "recpath=/music/A, B",
                                         "visual=plugins/x;y.milk"};
        QByteArray body;
        for (const QByteArray& line : lines)
            body += line + lineEnd;
        writeConfig(body);
        std::unique_ptr<MainWindow> w(build());
        QCOMPARE(w->settings.network.proxyHost, QString("gate.example"));
        QCOMPARE(w->settings.network.proxyPort, QString("8080"));
        QCOMPARE(w->settings.network.proxyUser, QString("a;b"));
        QCOMPARE(w->settings.network.proxyPassword, QString("se,cret\\x\"q"));
        // Comma and blank survive; the closing slash is the one change made to the value.
        QCOMPARE(w->settings.recordingPath, QString("/music/A, B/"));
        QCOMPARE(w->settings.visualPlugin, QString("plugins/x;y.milk"));
    }

    // The file holds the proxy password: only its owner may read it.
    void configurationFileIsPrivate()
    {
        {
            std::unique_ptr<MainWindow> w(build());
        }
        QFile cfg(standardDataFolder() + "sonetra.cfg");
        QVERIFY(cfg.exists());
        // Qt reports the current user's rights next to the owner's. Those bits are masked out, and
        // what remains must be exactly owner read and write, with nothing for group or others.
        QCOMPARE(cfg.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // One the user wrote readable for all is made private too, its bytes unchanged.
        QVERIFY(cfg.setPermissions(cfg.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        const QByteArray bytes = "proxy=\r\nrecpath=/r\r\n";
        // Truncating an existing file keeps its mode, so the wider rights set above are still
        // there when the player starts.
        writeConfig(bytes);
        {
            std::unique_ptr<MainWindow> w(build());
        }
        QCOMPARE(cfg.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(cfg.open(QIODevice::ReadOnly));
        QCOMPARE(cfg.readAll(), bytes);
    }

    void installationIdIsMadeOnceAndKept()
    {
        writeConfig("pingurl=http://127.0.0.1:19399\r\n");
        std::unique_ptr<MainWindow> w(build());
        const QString uid = w->RadioUID;
        QVERIFY2(QRegularExpression("^[A-Z]{20}$").match(uid).hasMatch(), qPrintable(uid));
        // Read through a separate QSettings object, which shows that the identifier has been
        // stored and is not just held by the window.
        QCOMPARE(std::unique_ptr<QSettings>(storedSettings())->value("UID").toString(), uid);
        QCOMPARE(w->online->pingUrl(), "http://127.0.0.1:19399/ping/ping.php?ID=" + uid + "&PLATFORM=LINUX");
        QVERIFY(!w->readSettings());  // an identifier exists: nothing new is made
        QCOMPARE(w->RadioUID, uid);
        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        QCOMPARE(w->RadioUID, uid);

        std::unique_ptr<QSettings>(storedSettings())->setValue("UID", "");
        // An empty stored identifier counts as none. readSettings() then returns true, and the new
        // identifier replaces the one the window already held.
        QVERIFY(w->readSettings());
        QVERIFY(w->RadioUID != uid && w->RadioUID.size() == 20);
    }

    void volumeSliderDrivesTheStream()
    {
        const QString icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty(), "no Icecast: run tests/tools/services.sh start and source its env file");
        std::unique_ptr<MainWindow> w(build());
        w->player->play({"Volume", {icecast + "/test.mp3"}, QString()});
        // play() returns before the stream is open; the handle turns non-zero once the open has
        // succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(w->player->stream() != 0, 15000);
        for (int value : {0, 37, 100}) {
            w->ui->slVolume->setValue(value);
            // Starts outside the valid range, so a value that was never filled in cannot pass, not
            // even for slider position 0.
            float v = -1;
            QVERIFY(BASS_ChannelGetAttribute(w->player->stream(), BASS_ATTRIB_VOL, &v));
            QCOMPARE(v, float(value) / 100.0f);
            QCOMPARE(w->player->volume(), float(value) / 100.0f);
        }
        // A change that does not come from the slider (the desktop's media controls) moves it.
        w->player->setVolume(0.29f);
        // 0.29f lies slightly under 0.29: multiplied by 100 in double precision it is about
        // 28.9999992, which plain truncation would turn into 28. The slider must show 29, and the
        // stream must keep 0.29.
        QCOMPARE(w->ui->slVolume->value(), 29);
        float v = -1;
        QVERIFY(BASS_ChannelGetAttribute(w->player->stream(), BASS_ATTRIB_VOL, &v));
        QCOMPARE(v, 0.29f);
        w->player->stop();
        QCOMPARE(w->player->stream(), HSTREAM(0));
        w->ui->slVolume->setValue(60);  // with no stream nothing happens but the next stream's volume
        QCOMPARE(w->player->volume(), 0.6f);
    }

    // The stored value is a fraction and the slider runs from 0 to 100. The product is cut off,
    // not rounded: 0.999 gives 99.9 and so 99. With nothing stored the slider stands at 50.
    void storedVolumeSetsTheSlider_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("position");
        QTest::newRow("none stored") << QVariant() << 50;
        QTest::newRow("0.5") << QVariant(0.5) << 50;
        QTest::newRow("0.999 truncates") << QVariant(0.999) << 99;
        QTest::newRow("0") << QVariant(0.0) << 0;
        QTest::newRow("1") << QVariant(1.0) << 100;
    }

    void storedVolumeSetsTheSlider()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, position);
        // An invalid QVariant marks the row in which the key must be absent, not present with an
        // empty value.
        if (stored.isValid())
            std::unique_ptr<QSettings>(storedSettings())->setValue("volume", stored);
        std::unique_ptr<MainWindow> w(build());
        QCOMPARE(w->ui->slVolume->value(), position);
    }

    // A second start's message brings the hidden window back; other texts do not.
    void wakeupShowsTheHiddenWindow()
    {
        std::unique_ptr<MainWindow> w(build());
        w->hide();
        // Differs from the real message in the case of one letter, which is enough for it to be
        // ignored.
        w->activateMainWin("wakeup!");
        QVERIFY(w->isHidden());
        w->activateMainWin("Wakeup!");
        QVERIFY(w->isVisible());
        w->close();  // closing only hides, and stores the window's state
        QVERIFY(w->isHidden());
        QVERIFY(std::unique_ptr<QSettings>(storedSettings())->contains("WinWidth"));
    }

    void trayIconShowsTheThreeStates()
    {
        std::unique_ptr<MainWindow> w(build());
        const char* const images[] = {":/images/win/sonetra_tray_inactive.png", ":/images/win/sonetra_tray_active.png",
                                      ":/images/win/sonetra_tray_error.png"};
        QVector<QImage> shown;
        // Runs parallel to images: the same index must name the same state in both arrays.
        const TrayView::Icon icons[] = {TrayView::Icon::Idle, TrayView::Icon::Active, TrayView::Icon::Error};
        for (int state = 0; state < 3; ++state) {
            w->tray->setIcon(icons[state]);
            QCOMPARE(w->tray->icon(), icons[state]);
            // Both sides are brought to one pixel format, because QImage treats images of
            // different formats as unequal even when they look the same.
            shown << w->tray->trayIcon()->icon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(shown.last(), QImage(images[state]).convertToFormat(QImage::Format_ARGB32));
        }
        // Without this, three identical image files would pass the checks above.
        QVERIFY(shown[0] != shown[1] && shown[1] != shown[2] && shown[0] != shown[2]);
        QCOMPARE(w->windowTitle(), QString("Sonetra v2.0.5"));
        QCOMPARE(w->minimumSize(), QSize(575, 420));
    }

    // Dragging a caption or the grey panel moves the window; the right button, a selectable
    // label and a button do not.
    void windowDrag_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("caption, left") << "lStationName" << int(Qt::LeftButton) << true;
        QTest::newRow("panel, left") << "fUpPanel" << int(Qt::LeftButton) << true;
        QTest::newRow("caption, right") << "lStationName" << int(Qt::RightButton) << false;
        QTest::newRow("selectable label") << "lStationNameTxt" << int(Qt::LeftButton) << false;
        QTest::newRow("button") << "pbQuit" << int(Qt::LeftButton) << false;
    }

    void windowDrag()
    {
        QFETCH(QString, widget);
        QFETCH(int, button);
        QFETCH(bool, moves);
        std::unique_ptr<MainWindow> w(build());
        w->move(50, 60);
        w->show();
        // The window must really be on screen before its position is compared and mouse events are
        // sent to it.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* target = w->findChild<QWidget*>(widget);
        QVERIFY(target);
        const QPoint before = w->frameGeometry().topLeft();
        const QPoint start(4, 4);
        // Delivers the event straight to the widget, past the real pointer. The global position is
        // worked out at each call, so it follows a window that has moved in the meantime.
        auto send = [target](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
            QMouseEvent event(type, at, target->mapToGlobal(at), b, held, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };
        const auto b = Qt::MouseButton(button);
        send(QEvent::MouseButtonPress, start, b, b);
        // By Qt's convention a move names no button of its own and lists the pressed ones
        // separately. Going from (4, 4) to (44, 34) must shift the window by (40, 30).
        send(QEvent::MouseMove, start + QPoint(40, 30), Qt::NoButton, b);
        // After a drag the same local point lies 40 and 30 pixels further on the screen. The
        // release must not shift the window a second time.
        send(QEvent::MouseButtonRelease, start + QPoint(40, 30), b, Qt::NoButton);
        QCOMPARE(w->frameGeometry().topLeft(), moves ? before + QPoint(40, 30) : before);
        w->hide();
    }

    // Quitting while a stream open hangs on a silent server: the open is aborted and waited for
    // before the audio library is released, and nothing is left running.
    void shutdownWaitsForAnOpenInProgress()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));  // a free port
        // The accepted sockets are kept and never answered, so the connection stands but the open
        // gets no data. Server and list are declared before the window and therefore outlive it.
        QList<QTcpSocket*> held;
        connect(&silent, &QTcpServer::newConnection, [&] { held << silent.nextPendingConnection(); });
        std::unique_ptr<MainWindow> w(build());
        w->player->play({"Silent", {QString("http://127.0.0.1:%1/stream.mp3").arg(silent.serverPort())}, QString()});
        // An accepted connection proves that the open has begun. Quitting sooner could miss the
        // situation this case is about.
        QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 5000);
        QVERIFY(w->player->openRunning());
        QElapsedTimer quit;
        quit.start();
        w.reset();
        // Aborted rather than sat out: well inside the network time-out of 3 s.
        QVERIFY2(quit.elapsed() < 2500, qPrintable(QString::number(quit.elapsed())));
        AudioSession again;
        QVERIFY(again.start());  // the library was released
    }

    void storedWindowSizeNeedsBothValues()
    {
        {
            std::unique_ptr<QSettings> s(storedSettings());
            s->setValue("WinWidth", 800);
        }
        std::unique_ptr<MainWindow> w(build());
        // A width without a height is ignored altogether: the window takes its default size, not
        // 800 by 420.
        QCOMPARE(w->size(), QSize(575, 420));
        {
            // The width of 800 is still stored, so adding the height completes the pair. The block
            // destroys the QSettings, and thus writes the value, before the next window reads it.
            std::unique_ptr<QSettings> s(storedSettings());
            s->setValue("WinHeight", 600);
        }
        w.reset();  // one player at a time: the library is started once
        w.reset(build());
        QCOMPARE(w->size(), QSize(800, 600));
        w->ui->slVolume->setValue(42);
        w->resize(700, 500);
        w->writeSettings();
        std::unique_ptr<QSettings> s(storedSettings());
        QCOMPARE(s->value("WinWidth").toInt(), 700);
        QCOMPARE(s->value("WinHeight").toInt(), 500);
        QCOMPARE(s->value("volume").toFloat(), 0.42f);
        QCOMPARE(s->value("traynotif").toBool(), true);
    }
};

// init() deletes the whole data folder and clears the stored settings, so these cases must not be
// started on a profile whose contents matter.
int main(int argc, char** argv) { return runInFreshProfile<ShellSettingsTest>(argc, argv); }

#include "tst_shell_settings.moc"
