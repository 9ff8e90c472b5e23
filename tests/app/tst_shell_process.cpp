// The player as real processes under an Xvfb of this test's own, each start with a fresh HOME:
// first start, single instance, no sound device, what Quit and the tray's Quit store, and a quit
// while a station's open hangs on a server that trickles.
// Needs the PulseAudio server of tests/tools/services.sh (PULSE_SERVER, SONETRA_TOOLS) and
// xdotool; the tray cases also need trayer.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

#include "../support/testports.h"

namespace {

const QString mainTitle = "^Sonetra v2\\.0\\.5$";

// One user's profile: HOME with the XDG folders inside it.
struct Profile {
    QTemporaryDir home;
    Profile()
    {
        QDir().mkpath(home.path() + "/run");
        QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString dataDir() const { return home.path() + "/.local/share/sonetra.example/Sonetra/"; }
    QString settingsFile() const { return home.path() + "/.config/sonetra.example/Sonetra.conf"; }
};

class Player {
public:
    Player(const Profile& profile, const QString& display, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", profile.home.path());
        env.insert("XDG_CONFIG_HOME", profile.home.path() + "/.config");
        env.insert("XDG_DATA_HOME", profile.home.path() + "/.local/share");
        env.insert("XDG_RUNTIME_DIR", profile.home.path() + "/run");
        env.insert("DISPLAY", display);
        env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        env.remove("QT_QPA_PLATFORM");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(SONETRA_BIN), QStringList());
    }
    ~Player()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Waits for the player to end; a player that does not end shows its whole log.
    bool finishes(int ms)
    {
        if (process.waitForFinished(ms))
            return true;
        fprintf(stderr, "---- player log ----\n%s\n----\n", qPrintable(log()));
        return false;
    }
    QString log()
    {
        output += process.readAll();
        return QString::fromLocal8Bit(output);
    }
    QProcess process;
    QByteArray output;
};

// The trayer panel the player's tray icon docks into, for as long as this object lives.
struct TrayHost {
    explicit TrayHost(const QString& display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        process.setProcessEnvironment(env);
        process.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    }
    ~TrayHost()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
    QProcess process;
};

}  // namespace

class ShellProcessTest : public QObject {
    Q_OBJECT

    QProcess xvfb;
    QString display;
    QTemporaryDir xdir;

    QStringList xdotool(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // The id of the first visible window whose name matches, waiting up to ms; empty if none.
    QString waitForWindow(const QString& namePattern, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            const QStringList ids = xdotool({"search", "--onlyvisible", "--name", namePattern});
            if (!ids.isEmpty())
                return ids.first();
            QTest::qWait(100);
        } while (clock.elapsed() < ms);
        return {};
    }

    QRect geometryOf(const QString& window)
    {
        QRect r;
        for (const QString& line : xdotool({"getwindowgeometry", "--shell", window})) {
            const QString key = line.section('=', 0, 0), value = line.section('=', 1);
            if (key == "X") r.moveLeft(value.toInt());
            if (key == "Y") r.moveTop(value.toInt());
            if (key == "WIDTH") r.setWidth(value.toInt());
            if (key == "HEIGHT") r.setHeight(value.toInt());
        }
        return r;
    }

    QString trayIconWindow()
    {
        for (const QString& id : xdotool({"search", "--onlyvisible", "--classname", "sonetra"})) {
            if (geometryOf(id).size() == QSize(22, 22))
                return id;
        }
        return {};
    }

    void click(const QString& window, int x, int y, int button = 1)
    {
        xdotool({"mousemove", "--window", window, QString::number(x), QString::number(y)});
        xdotool({"click", QString::number(button)});
    }

    // A running player with its window up, the volume slider moved to 87 and the window resized.
    void startAndChange(Profile& profile, std::unique_ptr<Player>& player, QString& window)
    {
        player.reset(new Player(profile, display));
        window = waitForWindow(mainTitle, 20000);
        QVERIFY2(!window.isEmpty(), qPrintable(player->log()));
        xdotool({"windowsize", "--sync", window, "700", "520"});
        QTRY_COMPARE_WITH_TIMEOUT(geometryOf(window).size(), QSize(700, 520), 5000);
        // The keys go where the X server's input focus is: on the window (there is no window
        // manager to give it one, and the test before may have left it on a window now gone).
        xdotool({"windowfocus", "--sync", window});
        QTest::qWait(1000);  // the player may still be settling in (a slow sanitizer build)
        // The filter field sits at the bottom left; Tab goes on to the volume slider.
        click(window, 120, 520 - 24);
        xdotool({"key", "Tab", "End"});
        for (int i = 0; i < 13; ++i)
            xdotool({"key", "Left"});
        QTest::qWait(300);
    }

    void startTrayHost(std::unique_ptr<TrayHost>& host)
    {
        QVERIFY2(!QStandardPaths::findExecutable("trayer").isEmpty(), "trayer is missing (scripts/setup-deps.sh --with-tests)");
        host.reset(new TrayHost(display));
        QVERIFY(host->process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!xdotool({"search", "--class", "trayer"}).isEmpty(), 10000);
    }

    // The player's icon docked in the tray: its 22 x 22 window.
    void waitForTrayIcon(QString& icon)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!(icon = trayIconWindow()).isEmpty(), 15000);
    }

    // Opens the tray icon's menu and clicks its last entry, "Quit"; *clicked starts at the click.
    void quitFromTray(const QString& icon, QElapsedTimer* clicked = nullptr)
    {
        const QRect at = geometryOf(icon);
        QString menu;
        for (int attempt = 0; attempt < 5 && menu.isEmpty(); ++attempt) {
            const QStringList before = xdotool({"search", "--onlyvisible", "--classname", "sonetra"});
            xdotool({"mousemove", QString::number(at.center().x()), QString::number(at.center().y())});
            xdotool({"click", "3"});
            QElapsedTimer clock;
            clock.start();
            while (menu.isEmpty() && clock.elapsed() < 3000) {
                QTest::qWait(100);
                for (const QString& id : xdotool({"search", "--onlyvisible", "--classname", "sonetra"})) {
                    if (!before.contains(id))
                        menu = id;
                }
            }
        }
        QVERIFY2(!menu.isEmpty(), "the tray menu did not open");
        QTest::qWait(300);
        const QRect menuAt = geometryOf(menu);
        xdotool({"mousemove", QString::number(menuAt.left() + 30), QString::number(menuAt.bottom() - 10)});
        QTest::qWait(200);
        if (clicked)
            clicked->start();
        xdotool({"click", "1"});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        QVERIFY2(!QStandardPaths::findExecutable("xdotool").isEmpty(), "xdotool is missing (scripts/setup-deps.sh --with-tests)");
        const QString displayFile = xdir.path() + "/display";
        xvfb.start("sh", {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>\"$0\"", displayFile});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(displayFile).size() > 0, 10000);
        QFile f(displayFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        display = ":" + QString::fromLatin1(f.readAll()).trimmed();
    }

    void cleanupTestCase()
    {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    void firstStartCreatesDataFolderAndShowsTheWindow()
    {
        Profile profile;
        Player player(profile, display);
        QVERIFY2(!waitForWindow(mainTitle, 20000).isEmpty(), qPrintable(player.log()));
        QFile cfg(profile.dataDir() + "sonetra.cfg"), builtIn(SONETRA_CFG_RESOURCE);
        QVERIFY(cfg.open(QIODevice::ReadOnly) && builtIn.open(QIODevice::ReadOnly));
        QCOMPARE(cfg.readAll(), builtIn.readAll());
        // The window can be on screen before the player's output has reached this process.
        const QString appPathLine = "AppPath= \"" + profile.dataDir() + "\"";
        QTRY_VERIFY2_WITH_TIMEOUT(player.log().contains(appPathLine), qPrintable(player.log().right(800)), 10000);
    }

    void secondStartWakesTheFirstAndEnds()
    {
        Profile profile;
        Player first(profile, display);
        const QString window = waitForWindow(mainTitle, 20000);
        QVERIFY2(!window.isEmpty(), qPrintable(first.log()));

        Player second(profile, display);
        QVERIFY(second.process.waitForFinished(7000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(first.process.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains("activateMainWin  message received: \"Wakeup!\""), 5000);
        QCOMPARE(xdotool({"search", "--onlyvisible", "--name", mainTitle}).size(), 1);
        QVERIFY(!second.log().contains("AppPath="));  // the second start touched no data folder
    }

    void crashedInstanceDoesNotBlockTheNext()
    {
        Profile profile;
        {
            Player crashed(profile, display);
            QVERIFY2(!waitForWindow(mainTitle, 20000).isEmpty(), qPrintable(crashed.log()));
            crashed.process.kill();  // lock file and socket stay behind
            QVERIFY(crashed.process.waitForFinished(5000));
        }
        Player next(profile, display);
        QVERIFY2(!waitForWindow(mainTitle, 20000).isEmpty(), qPrintable(next.log()));
        QCOMPARE(next.process.state(), QProcess::Running);
    }

    void noSoundServerEndsWith86BeforeTheWindow()
    {
        Profile profile;
        QProcessEnvironment noSound;
        noSound.insert("PULSE_SERVER", "unix:" + profile.home.path() + "/no-such-server");
        noSound.insert("SDL_AUDIODRIVER", "pulseaudio");
        Player player(profile, display, noSound);
        const QString box = waitForWindow("^Sonetra$", 20000);
        QVERIFY2(!box.isEmpty(), qPrintable(player.log()));
        QVERIFY(xdotool({"search", "--onlyvisible", "--name", mainTitle}).isEmpty());
        xdotool({"windowfocus", "--sync", box});
        xdotool({"key", "--window", box, "Return"});
        QVERIFY2(player.process.waitForFinished(10000), "the error box did not end the player");
        // The box goes with the key still on its way: its release must not reach the next
        // test's window, where Return in the filter plays a station.
        xdotool({"keyup", "Return"});
        QCOMPARE(player.process.exitCode(), 86);
        // The box says what the sound library found wrong, not a system error text for the code 86.
        const QString log = player.log();
        const QStringList shown = log.split('\n').filter("Error:");
        QVERIFY2(shown.size() == 1, qPrintable(log));
        QVERIFY2(shown.first().contains("Unable to start the sound library"), qPrintable(shown.first()));
        QVERIFY2(QRegularExpression("error code: -?\\d+\\)\\s+\\w").match(QString(shown.first()).replace("\\n", " ")).hasMatch(),
                 qPrintable(shown.first()));
        QVERIFY2(!log.contains(QString::fromLocal8Bit(strerror(86))), qPrintable(log));
    }

    void quitButtonStoresSizeAndVolume()
    {
        Profile profile;
        std::unique_ptr<Player> player;
        QString window;
        startAndChange(profile, player, window);
        // Quit is the last button at the bottom right of the control panel.
        click(window, 700 - 50, 520 - 24);
        QVERIFY(player->finishes(10000));
        QCOMPARE(player->process.exitCode(), 0);
        QSettings stored(profile.settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value("WinWidth").toInt(), 700);
        QCOMPARE(stored.value("WinHeight").toInt(), 520);
        QCOMPARE(stored.value("volume").toFloat(), 0.87f);
        QCOMPARE(stored.value("traynotif").toBool(), true);
        QVERIFY(stored.value("UID").toString().size() == 20);
    }

    void trayQuitStoresNothing()
    {
        std::unique_ptr<TrayHost> tray;
        startTrayHost(tray);
        if (QTest::currentTestFailed())
            return;

        Profile profile;
        std::unique_ptr<Player> player;
        QString window;
        startAndChange(profile, player, window);
        // The docked tray icon is the player's 22 x 22 window; its menu ends with "Quit".
        QString icon;
        waitForTrayIcon(icon);
        if (QTest::currentTestFailed())
            return;
        quitFromTray(icon);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(player->finishes(10000));
        QCOMPARE(player->process.exitCode(), 0);
        QVERIFY2(player->log().contains("quitApp"), qPrintable(player->log()));
        QSettings stored(profile.settingsFile(), QSettings::IniFormat);
        QVERIFY(!stored.contains("WinWidth"));
        QVERIFY(!stored.contains("WinHeight"));
        QVERIFY(!stored.contains("volume"));
        QVERIFY(stored.value("UID").toString().size() == 20);  // written at every start
    }

    // Quit while the only station's open hangs on a server that answers and then sends two bytes
    // a second: the open is given up at once, so the program ends cleanly and promptly instead of
    // waiting for the library's deadline with a worker thread still inside the library.
    void quitDuringAHangingOpenEndsCleanly()
    {
        const QString tools = qEnvironmentVariable("SONETRA_TOOLS");
        QVERIFY2(!tools.isEmpty(), "SONETRA_TOOLS is not set: source the env file of tests/tools/services.sh");
        QProcess trickle;
        trickle.start("python3", {tools + "/trickleserver.py", "0", "body", "120"});
        QVERIFY(trickle.waitForStarted(5000));
        auto stopTrickle = qScopeGuard([&trickle] {
            trickle.terminate();
            if (!trickle.waitForFinished(3000))
                trickle.kill();
        });
        QTRY_VERIFY_WITH_TIMEOUT(trickle.canReadLine() || trickle.state() != QProcess::Running, 10000);
        const int tricklePort = listeningPort(trickle.readLine());
        QVERIFY(tricklePort > 0);

        std::unique_ptr<TrayHost> tray;
        startTrayHost(tray);
        if (QTest::currentTestFailed())
            return;

        Profile profile;
        QVERIFY(QDir().mkpath(profile.dataDir()));
        QFile list(profile.dataDir() + "radiolist.txt");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(QString("Tests\n Trickle\t\thttp://127.0.0.1:%1/hang\n").arg(tricklePort).toUtf8());
        list.close();

        Player player(profile, display);
        auto showLog = qScopeGuard([&player] {
            if (QTest::currentTestFailed())
                fprintf(stderr, "---- player log ----\n%s\n----\n", qPrintable(player.log()));
        });
        const QString window = waitForWindow(mainTitle, 20000);
        QVERIFY(!window.isEmpty());
        QString icon;
        waitForTrayIcon(icon);
        if (QTest::currentTestFailed())
            return;

        // As a user starts a station: the folder is the first row of the station tree and the
        // station the row under it once a double-click has opened the folder; a double-click on
        // the station starts it.
        xdotool({"windowfocus", "--sync", window});
        xdotool({"mousemove", "--window", window, "60", "175"});
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        QTest::qWait(1000);
        xdotool({"mousemove", "--window", window, "80", "194"});
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        QByteArray served;
        QElapsedTimer waiting;
        waiting.start();
        while (!(served += trickle.readAll()).contains("GET /hang") && waiting.elapsed() < 15000)
            QTest::qWait(100);
        QVERIFY2(served.contains("GET /hang"), "the station did not start");

        // The connect dialog holds the window; the tray's menu is the way out. The server's
        // trickle keeps the open going for 7 s, well beyond the quit.
        QElapsedTimer sinceQuit;
        quitFromTray(icon, &sinceQuit);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(player.process.waitForFinished(10000));
        const qint64 exitMs = sinceQuit.elapsed();
        qInfo("the player ended %lld ms after Quit", exitMs);
        const QString log = player.log();
        for (const char* text : {"QThread: Destroyed while thread is still running", "terminate called", "Aborted",
                                 "AddressSanitizer", "LeakSanitizer", "runtime error:"})
            QVERIFY2(!log.contains(text), text);
        QCOMPARE(player.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.process.exitCode(), 0);
        // Within the network time-out (3 s) and a second for the rest of the way out.
        QVERIFY2(exitMs <= 4000, qPrintable(QString("the player ended %1 ms after Quit").arg(exitMs)));
        QVERIFY(log.contains("quitApp"));
        // The quit came while the open was still in the library, and the open gave up on it.
        QVERIFY(log.contains("opening a stream was aborted by the caller"));
    }
};

QTEST_GUILESS_MAIN(ShellProcessTest)
#include "tst_shell_process.moc"
