// Playlists: PLS and M3U files, downloads from a server of the test (and through the proxy of
// the test services when there is one), and PLS export.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "shellconfig.h"
#include "httpfixture.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "stationtest.h"
#include "../support/testports.h"

using namespace stationtest;

class PlaylistTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    HttpFixture http;
    RefusingPort closed;  // nothing listens there

    std::unique_ptr<RadioCL> parse(const QString& url)
    {
        PlaylistCL playlist;
        return std::unique_ptr<RadioCL>(playlist.Parse(QUrl(url)));
    }

    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.path() + "/" + name;
        writeFile(path, bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        useDataFolder(dir.path());
        QVERIFY(http.listen());
        QVERIFY(closed.port() > 0);
        const QByteArray pls = "[playlist]\nNumberOfEntries=2\nFile1=http://s.example/1\n"
                               "Title1=Web Radio\nFile2=http://s.example/2\nTitle2=Web Radio\n";
        http.answer("/ok.pls", 200, pls, "Content-Type: audio/x-scpls\r\n");
        http.answer("/list.m3u", 200, "#EXTM3U\r\nhttp://m.example/a\r\nhttp://m.example/b\r\n");
        http.answer("/moved", 301, "", "Location: /ok.pls\r\n");
        http.answer("/loop", 302, "", "Location: /loop\r\n");
        http.answer("/missing", 404, "<html><body>Not found</body></html>\n");
        http.answer("/broken", 500, "http://error.example/\n");
        http.answer("/empty", 200, "");
        http.answer("/named", 200,
                    "filename=radio.pls\nX-Junk: 1\n\n[playlist]\nNumberOfEntries=1\n"
                    "File1=http://n.example/1\nTitle1=Named\n");
        http.answer("/named-no-blank", 200, "filename=radio.m3u\nhttp://n.example/1\n");
        http.answer("/pls-later", 200,
                    "# a playlist\nsome words\n[playlist]\nNumberOfEntries=1\nFile1=http://l.example/1\n");
        http.answer("/huge", 200, QByteArray(3 * 1024 * 1024, 'a'));
    }

    void local_playlists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("urls");

        QTest::newRow("pls, first title empty")
            << "a.pls"
            << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=http://a/1\nTitle1=\n"
                          "File2=http://a/2\nTitle2=Second\n")
            << true << "Second" << QStringList{"http://a/1", "http://a/2"};
        QTest::newRow("pls without NumberOfEntries")
            << "b.pls" << QByteArray("[playlist]\nFile1=http://a/1\nTitle1=T\n") << true << ""
            << QStringList();
        QTest::newRow("pls entry without File")
            << "c.pls" << QByteArray("[playlist]\nNumberOfEntries=2\nFile2=http://a/2\n") << true << ""
            << QStringList{"", "http://a/2"};
        QTest::newRow("pls keeps commas, semicolons and backslashes")
            << "d.pls"
            << QByteArray("[playlist]\r\nnumberofentries=1\r\nFile1=http://a:8000/;\r\n"
                          "Title1=Rock, Pop; more \\o/\r\n")
            << true << "Rock, Pop; more \\o/" << QStringList{"http://a:8000/;"};
        QTest::newRow("pls with a huge entry count is cut")
            << "e.pls" << QByteArray("[playlist]\nNumberOfEntries=2000000000\nFile1=http://a/1\n")
            << true << "" << QStringList();  // urls checked by count below
        QTest::newRow("m3u with comments")
            << "f.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,Name\nhttp://m/1\n") << true
            << "New radio" << QStringList{"http://m/1", ""};
        QTest::newRow("m3u with CR LF")
            << "g.m3u" << QByteArray("\xef\xbb\xbf#EXTM3U\r\nhttp://m/1\r\n\r\nhttp://m/2\r\n") << true
            << "New radio" << QStringList{"http://m/1", "", "http://m/2", ""};
        QTest::newRow("extension in capitals") << "h.PLS" << QByteArray("[playlist]\n") << false
                                               << "" << QStringList();
        QTest::newRow("other extension") << "i.txt" << QByteArray("http://x/\n") << false << ""
                                         << QStringList();
    }
    void local_playlists()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, parsed);
        QFETCH(QString, title);
        QFETCH(QStringList, urls);
        const QUrl url = QUrl::fromLocalFile(fixture(name, content));
        auto radio = parse(url.toString());
        QCOMPARE(radio != nullptr, parsed);
        if (!radio)
            return;
        QCOMPARE(radio->title, title);
        QCOMPARE(radio->playlist, url.toString());
        if (name == "e.pls") {
            QCOMPARE(radio->urls->count(), PlaylistCL::maxPlsEntries);
            QCOMPARE(radio->getURL(0), QString("http://a/1"));
        } else {
            QCOMPARE(*radio->urls, urls);
        }
    }

    void missing_local_file_gives_nothing()
    {
        QVERIFY(!parse(QUrl::fromLocalFile(dir.path() + "/nothere.pls").toString()));
        PlaylistCL playlist;
        QVERIFY(!playlist.ParseM3U(dir.path() + "/nothere.m3u"));
    }

    void downloads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("200 pls") << "/ok.pls" << true << "Web Radio"
                                 << QStringList{"http://s.example/1", "http://s.example/2"};
        QTest::newRow("200 m3u with CR LF") << "/list.m3u" << true << "New radio"
                                            << QStringList{"http://m.example/a", "http://m.example/b", ""};
        QTest::newRow("301 to another path") << "/moved" << true << "Web Radio"
                                             << QStringList{"http://s.example/1", "http://s.example/2"};
        QTest::newRow("endless redirects") << "/loop" << false << "" << QStringList();
        QTest::newRow("404 page is no playlist") << "/missing" << false << "" << QStringList();
        QTest::newRow("500 page is no playlist") << "/broken" << false << "" << QStringList();
        QTest::newRow("empty body") << "/empty" << false << "" << QStringList();
        QTest::newRow("filename= and a blank line") << "/named" << true << "Named"
                                                    << QStringList{"http://n.example/1"};
        QTest::newRow("filename= without a blank line") << "/named-no-blank" << true << "New radio"
                                                        << QStringList{""};
        QTest::newRow("[playlist] after other lines") << "/pls-later" << true << ""
                                                      << QStringList{"http://l.example/1"};
        QTest::newRow("more than a playlist can be") << "/huge" << false << "" << QStringList();
        QTest::newRow("closed port") << "closed" << false << "" << QStringList();
    }
    void downloads()
    {
        QFETCH(QString, path);
        QFETCH(bool, parsed);
        QFETCH(QString, title);
        QFETCH(QStringList, urls);
        const QString url = path == "closed" ? QString("http://127.0.0.1:%1/x.pls").arg(closed.port()) : http.url(path);
        auto radio = parse(url);
        QCOMPARE(radio != nullptr, parsed);
        if (!radio)
            return;
        QCOMPARE(radio->title, title);
        QCOMPARE(*radio->urls, urls);
        QCOMPARE(radio->playlist, url);
    }

    void silent_server_is_given_up()
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!parse(http.url("/never-answers")));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= PlaylistCL::downloadTimeoutMs - 500 && ms < PlaylistCL::downloadTimeoutMs + 5000,
                 qPrintable(QString("gave up after %1 ms").arg(ms)));
    }

    void download_goes_through_the_configured_proxy()
    {
        const QString proxy = qEnvironmentVariable("SONETRA_PROXY");  // user:password@host:port
        if (proxy.isEmpty())
            QSKIP("SONETRA_PROXY is not set: no proxy to test through (tests/tools/services.sh starts one)");
        const int at = proxy.lastIndexOf('@');
        const QString credentials = proxy.left(at);
        const QString hostPort = proxy.mid(at + 1);
        proxyHost = hostPort.section(':', 0, 0);
        proxyPort = hostPort.section(':', 1, 1);
        proxyUser = credentials.section(':', 0, 0);
        proxyPassword = credentials.section(':', 1);

        http.requests.clear();
        auto radio = parse(http.url("/ok.pls"));
        QVERIFY2(radio, "no playlist through the proxy");
        QCOMPARE(radio->title, QString("Web Radio"));
        const QString log = QString::fromUtf8(readFile(qEnvironmentVariable("SONETRA_PROXY_LOG")));
        QVERIFY2(log.contains(QString("GET %1").arg(http.url("/ok.pls"))),
                 "the proxy's log does not show the request");

        proxyPassword = "wrong";
        QVERIFY(!parse(http.url("/ok.pls")));

        proxyHost.clear();
        proxyPort.clear();
        proxyUser.clear();
        proxyPassword.clear();
    }

    void export_writes_a_pls_over_a_longer_file_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("three urls")
            << QStringList{"http://a/1", "http://a/2", "http://a/3"}
            << QByteArray("[playlist]\nNumberOfEntries=3\nTitle1=My Radio\nFile1=http://a/1\n"
                          "Title2=My Radio\nFile2=http://a/2\nTitle3=My Radio\nFile3=http://a/3\n");
        QTest::newRow("no urls") << QStringList() << QByteArray("[playlist]\nNumberOfEntries=0\n");
    }
    void export_writes_a_pls_over_a_longer_file()
    {
        QFETCH(QStringList, urls);
        QFETCH(QByteArray, expected);
        const QString path = fixture("export.pls", QByteArray(10000, 'x'));
        RadioCL radio("My Radio", "p", new QStringList(urls));
        QFile file(path);
        PlaylistCL playlist;
        QVERIFY(playlist.exportToPLS(&radio, &file));
        QCOMPARE(readFile(path), expected);

        // And it reads back as the same station.
        auto back = parse(QUrl::fromLocalFile(path).toString());
        QVERIFY(back);
        QCOMPARE(*back->urls, urls);
        QCOMPARE(back->title, urls.isEmpty() ? QString("") : QString("My Radio"));

        QFile unwritable(dir.path() + "/no/such/folder/x.pls");
        QVERIFY(!playlist.exportToPLS(&radio, &unwritable));
    }
};

QTEST_MAIN(PlaylistTest)
#include "tst_playlists.moc"
