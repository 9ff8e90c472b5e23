// The online services on a real MainWindow (the X display and the null sink of services.sh):
// the version check at start with its logo and title, the home page behind the logo, the usage
// ping while a station plays, all against HTTP servers of this test on 127.0.0.1, directly and
// through the tinyproxy of services.sh; and no conversation at all where no address is set.
#include <QApplication>
#include <QDesktopServices>
#include <QMovie>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "mainwindow.h"
#include "onlineservices.h"
#include "onlineaddresses.h"
#include "shellconfig.h"
#include "ui_mainwindow.h"
#include "usageping.h"
#include "versioncheck.h"
#include "../support/freshprofile.h"
#include "../support/testports.h"

namespace {

RefusingPort deadPort;  // nothing listens here

// Guards logLines, because Qt calls the message handler in whichever thread writes the message.
QMutex logMutex;
QStringList logLines;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker locker(&logMutex);
    logLines << text;
}

// Returns a copy taken under the lock, so a caller can loop over it while other threads go on
// logging.
QStringList log()
{
    QMutexLocker locker(&logMutex);
    return logLines;
}

void clearLog()
{
    QMutexLocker locker(&logMutex);
    logLines.clear();
}

// An HTTP/1.0 server answering each path (the query left aside) with canned bytes and keeping
// every request head it was sent.
class WebServer : public QObject {
public:
    // The server lives in the test's own thread and answers only while the event loop runs, so
    // tests must wait with QTRY or qWait and not block. The inner loop takes every waiting
    // connection, since several may be queued when the signal is handled.
    WebServer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // The socket becomes a child of this object and is deleted with it, not earlier. A
                // socket's address therefore cannot be reused while pending still holds an entry
                // under it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    bool listen() { return server.listen(QHostAddress::LocalHost); }  // on a free port
    // Valid only after listen() has succeeded, since the port is 0 before that. It has no slash at
    // its end, so callers add a path that begins with one.
    QString base() const { return QString("http://127.0.0.1:%1").arg(server.serverPort()); }

    // Stores the complete response, replacing an earlier one for the same path. A body of "OK"
    // gets Content-Length 2; the reason phrase is the word Status for any code.
    void answer(const QByteArray& path, int status, const QByteArray& body)
    {
        answers[path] = "HTTP/1.0 " + QByteArray::number(status) + " Status\r\nContent-Type: text/plain\r\n" +
                        "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    // A 200 answer to path whose body starts with prefix and then never ends.
    void answerWithoutEnd(const QByteArray& path, const QByteArray& prefix) { endless[path] = prefix; }

    // The full heads, query and headers included, in the order in which they were completed. Tests
    // count them to prove that nothing was sent twice or without cause.
    QList<QByteArray> requests;

private:
    void serve(QTcpSocket* socket)
    {
        // A head may arrive in several pieces, so the bytes are gathered per socket until the
        // blank line that ends it.
        QByteArray& head = pending[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        requests << head;
        // The second word of the request line is the target. value() gives an empty path for a
        // malformed line, where indexing would assert.
        QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
        if (path.startsWith("http://"))  // through a proxy
            path = path.mid(path.indexOf('/', 7));
        // Only the lookup ignores the query; the head kept in requests still has it for the tests
        // to compare.
        if (path.contains('?'))
            path.truncate(path.indexOf('?'));
        if (endless.contains(path)) {
            socket->write("HTTP/1.0 200 OK\r\n\r\n" + endless.value(path));
            // Each time the unsent data falls below 64 KiB another 64 KiB of blanks is queued, so
            // the body goes on while memory stays bounded. Without a Content-Length only closing
            // the connection would end it, and this side does not close.
            connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                if (socket->bytesToWrite() < 65536)
                    socket->write(QByteArray(65536, ' '));
            });
            return;
        }
        socket->write(answers.value(path, "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
        // Pending data is still sent before the connection closes. Closing after each answer keeps
        // one connection to one request.
        socket->disconnectFromHost();
    }

    QTcpServer server;
    QMap<QByteArray, QByteArray> answers;
    QMap<QByteArray, QByteArray> endless;
    QMap<QTcpSocket*, QByteArray> pending;
};

const QByteArray versionPath = "/sonetra/linux_lastversion.txt";
// The version in this title also appears as 205 in the log pattern of loggedLastVersion() and in
// the expected User-Agent headers, so a new version number has to change all of them together.
const QString ownTitle = "Sonetra v2.0.5";
const QString announcingTitle = "Sonetra new version is available for download!";

// Replaces the whole file, so each call must pass every line a test needs, and it has to come
// before build() for the new window to see it. A failing QVERIFY leaves only this helper: the test
// is marked failed, but its caller goes on.
void writeConfig(const QByteArray& body)
{
    QFile cfg(standardDataFolder() + "sonetra.cfg");
    QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cfg.write(body);
}

// The proxy of services.sh as sonetra.cfg lines; empty when there is none.
QByteArray proxyConfig(QString* password)
{
    const QString proxy = qEnvironmentVariable("SONETRA_PROXY");  // user:password@host:port
    if (proxy.isEmpty())
        return QByteArray();
    // The last @ separates the host, and the password is everything after the first colon, so a
    // password may hold both signs: u:a:b@c@host:8888 gives user u and password a:b@c.
    const int at = proxy.lastIndexOf('@');
    const QString credentials = proxy.left(at), hostPort = proxy.mid(at + 1);
    *password = credentials.section(':', 1);
    // The four values are filled in by one arg() call, so a password that contains something like
    // %1 is not taken for a placeholder.
    return QString("proxy=%1\r\nproxyport=%2\r\nproxyuser=%3\r\nproxypass=%4\r\n")
        .arg(hostPort.section(':', 0, 0), hostPort.section(':', 1, 1), credentials.section(':', 0, 0), *password)
        .toLatin1();
}

// The published number the version check logged, or -1 before it has answered.
int loggedLastVersion()
{
    // A check that fails logs 0, which keeps -1 free to mean that no answer is in yet. The first
    // matching line wins, so the log has to be cleared between windows.
    static const QRegularExpression line("ThisVer= 205\\s+LastVer= (-?\\d+)");
    for (const QString& text : log()) {
        const auto match = line.match(text);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return -1;
}

// Collects what the desktop is asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name given as a string in setUrlHandler, so a rename
    // that misses those strings would compile and fail only at run time.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Drives a whole MainWindow through its config file and watches it from outside: the requests that
// reach the local server, the captured log, the window title and the logo. A test first prepares
// the answers and writes the config, then builds the window, because the addresses are read from
// that file, and then lets the event loop run until the expected trace appears. The server, the
// settings and the log are new for each test row.
class OnlineServicesTest : public QObject {
    Q_OBJECT

    MainWindow* build()
    {
        // The caller owns the window. Tests hold it in a local unique_ptr, so it is gone before
        // cleanup() deletes the server it talks to.
        auto* w = new MainWindow();
        w->INITDIALOG();
        return w;
    }

    WebServer* web = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no sound server: run tests/tools/services.sh start and source its env file");
        // Only a probe: it makes a missing sound device fail here with a clear message. The
        // library is freed at once, because a device that is still initialized would refuse a
        // second BASS_Init.
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), "the audio library cannot open the null sink");
        BASS_Free();
        qInstallMessageHandler(captureMessages);
    }

    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        // This runs before each data row. The data folder and the settings are both wiped, so no
        // config file or stored UID reaches the next row.
        QDir(standardDataFolder()).removeRecursively();
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
        web = new WebServer;
        QVERIFY(web->listen());
        clearLog();
    }

    void cleanup()
    {
        delete web;
        web = nullptr;
    }

    void versionCheck_data()
    {
        QTest::addColumn<int>("status");  // 0: an endless 200, -1: no server
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("lastVer");
        QTest::addColumn<bool>("announced");
        QTest::newRow("2.0.6 is newer") << 200 << QByteArray("2.0.6") << 206 << true;
        QTest::newRow("2.0.5 is this one") << 200 << QByteArray("2.0.5") << 205 << false;
        QTest::newRow("2.0.10 counts as 2010") << 200 << QByteArray("2.0.10") << 2010 << true;
        // The dots are dropped and the digits read as one number, which is compared with 205. 2.1
        // becomes 21 and is not announced, while 2.0.10 becomes 2010 and is.
        QTest::newRow("2.1 counts as 21") << 200 << QByteArray("2.1") << 21 << false;
        QTest::newRow("line end after the number") << 200 << QByteArray("2.0.6\r\n") << 206 << true;
        // The explicit length of 12 keeps the NUL and the six characters after it. Without it the
        // array would end at the NUL and the row would only repeat the plain 2.0.6.
        QTest::newRow("a NUL ends the text") << 200 << QByteArray("2.0.6\0<html>", 12) << 206 << true;
        QTest::newRow("an HTML error page") << 200 << QByteArray("<html><body>Internal error</body></html>") << 0
                                            << false;
        QTest::newRow("a command after the number") << 200 << QByteArray("2.0.6; touch /tmp/x") << 0 << false;
        QTest::newRow("an empty body") << 200 << QByteArray() << 0 << false;
        // The body alone would read as 206, so this row shows that the status is checked before
        // the text counts.
        QTest::newRow("404 whose page holds a number") << 404 << QByteArray("2.0.6") << 0 << false;
        QTest::newRow("server error") << 500 << QByteArray("9.9.9") << 0 << false;
        // A number followed by a megabyte of blanks would read as 206 if the size were not capped.
        QTest::newRow("a huge body") << 200 << QByteArray("2.0.6") + QByteArray(1 << 20, ' ') << 0 << false;
        QTest::newRow("a body without end") << 0 << QByteArray("2.0.6") << 0 << false;
        QTest::newRow("no server at all") << -1 << QByteArray() << 0 << false;
    }

    void versionCheck()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, lastVer);
        QFETCH(bool, announced);
        // The test server is running in this case too, but the window is sent to the refusing
        // port, so the check has to end with an error and still log 0.
        const QString server = status < 0 ? QString("http://127.0.0.1:%1").arg(deadPort.port()) : web->base();
        if (status > 0)
            web->answer(versionPath, status, body);
        else if (status == 0)
            web->answerWithoutEnd(versionPath, body);
        writeConfig("versionurl=" + server.toLatin1() + "\r\n");

        std::unique_ptr<MainWindow> w(build());
        // The key changes when the icon is replaced, so comparing it later tells whether the logo
        // was touched, with no need to compare pixels.
        const qint64 plainLogo = w->ui->pbLogo->icon().cacheKey();
        QCOMPARE(w->windowTitle(), ownTitle);  // the answer comes once the event loop runs
        // The time allowed must be longer than the version check takes to give up on the body
        // without end.
        QTRY_VERIFY_WITH_TIMEOUT(loggedLastVersion() != -1, 15000);
        QVERIFY2(loggedLastVersion() == lastVer, qPrintable(log().filter(QRegularExpression("ersion")).join("\n")));

        if (status >= 0) {
            // Exactly one request, for the error pages and the endless body as well: a failed
            // check is not repeated.
            QCOMPARE(web->requests.size(), 1);
            const QByteArray request = web->requests.first();
            QVERIFY2(request.startsWith("GET " + versionPath + " HTTP/1.1\r\n"), request.constData());
            QVERIFY2(request.contains("\r\nUser-Agent: SonetraLinuxVerCheck 2.0.5\r\n"), request.constData());
        }
        if (announced) {
            QCOMPARE(w->windowTitle(), announcingTitle);
            QVERIFY(w->ui->pbLogo->findChild<QMovie*>());
            QCOMPARE(w->ui->pbLogo->findChild<QMovie*>()->state(), QMovie::Running);
            // The title and the film are checked at once, but a new picture on the logo may take
            // another turn of the event loop, so this check waits.
            QTRY_VERIFY(w->ui->pbLogo->icon().cacheKey() != plainLogo);
        } else {
            QCOMPARE(w->windowTitle(), ownTitle);
            QVERIFY(!w->ui->pbLogo->findChild<QMovie*>());
            QCOMPARE(w->ui->pbLogo->icon().cacheKey(), plainLogo);
        }
    }

    void logoOpensTheHomePage()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        writeConfig("homeurl=http://127.0.0.1:19449/radio/\r\n");
        std::unique_ptr<MainWindow> w(build());
        w->ui->pbLogo->click();
        // Removed before the comparison, because a failing QCOMPARE returns at once and would
        // leave the handler set for later tests.
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("http://127.0.0.1:19449/radio/")});
    }

    void addresses_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("builtIn");
        QTest::addColumn<QString>("address");
        const QString built = "http://built.invalid";
        // The key here is not versionurl, so the address counts as absent and the built-in one is
        // used. An empty value, as in the next row, is a setting of its own and turns the service
        // off.
        QTest::newRow("absent: the build's") << QByteArray("#versionurl=http://127.0.0.1:1") << built << built;
        QTest::newRow("empty: off") << QByteArray("versionurl=") << built << QString();
        QTest::newRow("http with a port") << QByteArray("versionurl=http://127.0.0.1:19400") << built
                                          << "http://127.0.0.1:19400";
        QTest::newRow("https with a path") << QByteArray("versionurl=https://radio.invalid/site/") << QString()
                                           << "https://radio.invalid/site/";
        // A refused address gives an empty result and does not fall back to the built-in one, so a
        // mistake in the config cannot send requests to a server the user did not choose.
        QTest::newRow("a local file") << QByteArray("versionurl=file:///etc/passwd") << built << QString();
        QTest::newRow("no scheme") << QByteArray("versionurl=127.0.0.1") << built << QString();
        QTest::newRow("no host") << QByteArray("versionurl=http:///x") << built << QString();
        QTest::newRow("another scheme") << QByteArray("versionurl=ftp://radio.invalid") << built << QString();
        QTest::newRow("a query of its own") << QByteArray("versionurl=http://radio.invalid/?ID=X") << built
                                            << QString();
    }

    void addresses()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, builtIn);
        QFETCH(QString, address);
        writeConfig(line + "\r\n");
        const QSettings cfg(standardDataFolder() + "sonetra.cfg", QSettings::IniFormat);
        QCOMPARE(configuredAddress(cfg, "versionurl", builtIn), address);
    }

    // A configured address with a path is where the request goes; a bare server gets the default
    // path once.
    void serviceAddresses_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("ping");
        QTest::addColumn<QString>("version");
        const QString query = "?ID=U&PLATFORM=LINUX";
        QTest::newRow("bare") << "http://h.invalid" << "http://h.invalid/ping/ping.php" + query
                              << "http://h.invalid/sonetra/linux_lastversion.txt";
        // A lone slash still counts as a bare server, and the default path must not end up with
        // two slashes.
        QTest::newRow("bare with a slash") << "http://h.invalid:81/" << "http://h.invalid:81/ping/ping.php" + query
                                           << "http://h.invalid:81/sonetra/linux_lastversion.txt";
        // A given path is taken as it stands by both services. The version address therefore
        // points to ping.php here, and only the ping adds its query.
        QTest::newRow("the default path given") << "https://h.invalid/ping/ping.php"
                                                << "https://h.invalid/ping/ping.php" + query
                                                << "https://h.invalid/ping/ping.php";
        QTest::newRow("a path of its own") << "http://h.invalid/radio/version.txt"
                                           << "http://h.invalid/radio/version.txt" + query
                                           << "http://h.invalid/radio/version.txt";
        QTest::newRow("no server") << QString() << QString() << QString();
    }

    void serviceAddresses()
    {
        QFETCH(QString, server);
        QFETCH(QString, ping);
        QFETCH(QString, version);
        QCOMPARE(UsagePing::url(server, "U"), ping);
        QCOMPARE(VersionCheck::fileUrl(server), version);
    }

    void noAddressNoConversation()
    {
        if (!builtInVersionServer().isEmpty() || !builtInPingServer().isEmpty() || !builtInHomePage().isEmpty())
            QSKIP("this build has server addresses of its own");
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("http", &catcher, "open");
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        // The built-in default file, and then a file whose addresses are all refused.
        for (const QByteArray& cfg : {QByteArray(), QByteArray("versionurl=file:///etc/passwd\r\n"
                                                                "pingurl=ftp://127.0.0.1:19400\r\n"
                                                                "homeurl=file:///bin/sh\r\n")}) {
            // The first pass writes no file, so the window starts from the empty folder that
            // init() left.
            if (!cfg.isEmpty())
                writeConfig(cfg);
            // The counts below expect each message exactly once per window, so lines from the
            // first pass must not remain.
            clearLog();
            std::unique_ptr<MainWindow> w(build());
            QVERIFY(w->online->pingUrl().isEmpty());
            QCOMPARE(w->findChildren<QNetworkAccessManager*>().size(), 1);  // the ping's, idle
            w->online->ping();
            w->ui->pbLogo->click();
            QTest::qWait(300);  // time for a request that should not exist
            // A reply is a child of its manager, so a request that has started but not yet reached
            // a server would show up here.
            QVERIFY(w->online->network()->findChildren<QNetworkReply*>().isEmpty());
            // The three messages belong to the three ways out: the check at start, the ping and
            // the click on the logo. Together they show that each was tried and declined, not
            // skipped.
            QCOMPARE(log().filter("No version check server is set").size(), 1);
            QCOMPARE(log().filter("No ping server is set").size(), 1);
            QCOMPARE(log().filter("No home page address is set").size(), 1);
            QVERIFY(log().filter("Checking for new version").isEmpty());
        }
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(web->requests.isEmpty());
    }

    void pingFollowsPlayback()
    {
        const QString icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty(), "no Icecast: run tests/tools/services.sh start and source its env file");
        web->answer("/ping/ping.php", 200, "OK");
        writeConfig("pingurl=" + web->base().toLatin1() + "/\r\n");
        std::unique_ptr<MainWindow> w(build());
        const QByteArray expected = "GET /ping/ping.php?ID=" + w->RadioUID.toLatin1() + "&PLATFORM=LINUX HTTP/1.1\r\n";

        QVERIFY(!w->player->usagePingScheduled());  // stopped: nothing is due
        w->player->play({"Ping", {icecast + "/test.mp3"}, QString()});
        QTRY_COMPARE_WITH_TIMEOUT(w->player->state(), Player::State::Playing, 20000);
        QVERIFY(w->player->usagePingScheduled());
        // The real interval is checked before it is shortened below, since the rest of the test
        // cannot tell what it was.
        QCOMPARE(w->player->usagePingInterval(), 60000);
        QVERIFY(web->requests.isEmpty());  // the first one is a minute away

        w->player->setUsagePingInterval(300);  // a minute, shortened
        QTRY_VERIFY_WITH_TIMEOUT(!web->requests.isEmpty(), 10000);
        const QByteArray request = web->requests.first();
        QVERIFY2(request.startsWith(expected), request.constData());
        QVERIFY2(request.contains("\r\nUser-Agent: SonetraPingLinux2.0.5\r\n"), request.constData());
        // The length of 2 is that of the body "OK", so the answer was read and not only the
        // request sent.
        QTRY_VERIFY(!log().filter("pingRepl length= 2").isEmpty());
        // The identifier goes to the ping's server only, never into the log.
        const QStringList pingLines = log().filter("Pinging radio");
        QVERIFY(!pingLines.isEmpty());
        for (const QString& line : pingLines) {
            QVERIFY2(line.contains("127.0.0.1") && !line.contains(w->RadioUID) && !line.contains("ID="),
                     qPrintable(line));
        }

        w->player->stop();
        QVERIFY(!w->player->usagePingScheduled());
        // Counted after stop(), so pings sent while the station played do not disturb the
        // comparison.
        const int sent = web->requests.size();
        QTest::qWait(1000);  // more than three shortened intervals
        QCOMPARE(web->requests.size(), sent);
    }

    void pingQueryKeepsTheIdentifierInItsPlace_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QByteArray>("query");
        // The & and = inside the identifier are escaped as %26 and %3D, so the server sees one ID
        // and the real PLATFORM after it.
        QTest::newRow("a parameter of its own") << "A&PLATFORM=WIN" << QByteArray("ID=A%26PLATFORM%3DWIN&PLATFORM=LINUX");
        QTest::newRow("a fragment") << "X#frag" << QByteArray("ID=X%23frag&PLATFORM=LINUX");
        // Escaped as %0D%0A, the line break stays inside the query. Sent raw, it would end the
        // request line and start a header.
        QTest::newRow("a header of its own") << "AB\r\nHost: evil.invalid"
                                             << QByteArray("ID=AB%0D%0AHost%3A%20evil.invalid&PLATFORM=LINUX");
        QTest::newRow("non-ASCII") << QString::fromUtf8("ÄÖ") << QByteArray("ID=%C3%84%C3%96&PLATFORM=LINUX");
    }

    void pingQueryKeepsTheIdentifierInItsPlace()
    {
        QFETCH(QString, uid);
        QFETCH(QByteArray, query);
        // Stored before the window is built, because the window takes its identifier from these
        // settings. The check on RadioUID then shows that it is kept unchanged and escaped only in
        // the request.
        QSettings(settingsOrganization(), settingsApplication()).setValue("UID", uid);
        web->answer("/ping/ping.php", 200, "");
        writeConfig("pingurl=" + web->base().toLatin1() + "\r\n");
        std::unique_ptr<MainWindow> w(build());
        QCOMPARE(w->RadioUID, uid);
        w->online->ping();
        QTRY_COMPARE(web->requests.size(), 1);
        const QByteArray request = web->requests.first();
        QVERIFY2(request.startsWith("GET /ping/ping.php?" + query + " HTTP/1.1\r\n"), request.constData());
        QVERIFY2(!request.contains("\r\nHost: evil"), request.constData());
    }

    void bothGoThroughTheProxy()
    {
        QString password;
        const QByteArray proxy = proxyConfig(&password);
        if (proxy.isEmpty())
            QSKIP("SONETRA_PROXY is not set: no proxy to test through (tests/tools/services.sh starts one)");
        web->answer(versionPath, 200, "2.0.6");
        web->answer("/ping/ping.php", 200, "OK");
        writeConfig(proxy + "versionurl=" + web->base().toLatin1() + "\r\npingurl=" + web->base().toLatin1() + "\r\n");
        std::unique_ptr<MainWindow> w(build());
        // Waiting for the version check before pinging fixes the order of the requests, on which
        // at(0) and at(1) below rely.
        QTRY_COMPARE_WITH_TIMEOUT(w->windowTitle(), announcingTitle, 15000);
        w->online->ping();
        QTRY_VERIFY(!log().filter("pingRepl length=").isEmpty());

        // Arrival at the test server does not show which way a request came, so the proxy's own
        // log has to name both full addresses.
        QFile proxyLog(qEnvironmentVariable("SONETRA_PROXY_LOG"));
        QVERIFY(proxyLog.open(QIODevice::ReadOnly));
        const QByteArray seen = proxyLog.readAll();
        QVERIFY2(seen.contains("GET " + web->base().toLatin1() + versionPath), "the proxy did not carry the version check");
        QVERIFY2(seen.contains("GET " + web->base().toLatin1() + "/ping/ping.php?ID=" + w->RadioUID.toLatin1()),
                 "the proxy did not carry the ping");
        QCOMPARE(web->requests.size(), 2);
        QVERIFY(web->requests.at(0).contains("\r\nUser-Agent: SonetraLinuxVerCheck 2.0.5\r\n"));
        QVERIFY(web->requests.at(1).contains("\r\nUser-Agent: SonetraPingLinux2.0.5\r\n"));
        // The password is in the config this window has read, so the whole captured log is
        // searched for it.
        for (const QString& line : log())
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
};

int main(int argc, char** argv) { return runInFreshProfile<OnlineServicesTest>(argc, argv); }

#include "tst_online_services.moc"
