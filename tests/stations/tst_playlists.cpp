// Playlists: PLS and M3U files, downloads from a server of the test (and through the proxy of
// the test services when there is one), and PLS export.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "shellconfig.h"
#include "httpfixture.h"
#include "playlistcl.h"
#include "radiocl.h"
#include "stationtest.h"
#include "../support/testports.h"

using namespace stationtest;

// Feeds playlists to PlaylistCL and compares the station that comes out with the expected title,
// urls and playlist address; a null station means refusal. The content is a file in the temporary
// folder or an answer of the local server, registered in initTestCase or by a test itself.
// Functions ending in _data supply the rows for the test they are named after. All tests share the
// folder and the server, so a file name or path used twice replaces the earlier content.
class PlaylistTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    HttpFixture http;
    RefusingPort closed;  // nothing listens there

    // Takes ownership of the station that Parse returns. The PlaylistCL is gone on return and its
    // errorText with it, so tests that check the error text create their own object.
    std::unique_ptr<RadioCL> parse(const QString& url, const NetworkSettings& network = NetworkSettings())
    {
        PlaylistCL playlist(network, dir.path() + "/");
        return std::unique_ptr<RadioCL>(playlist.Parse(QUrl(url)));
    }

    // Replaces an earlier file of the same name and returns the full path, ready for
    // QUrl::fromLocalFile.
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
        // The port is known only once this succeeds, so http.url() must not be used earlier.
        QVERIFY(http.listen());
        QVERIFY(closed.port() > 0);
        const QByteArray pls = "[playlist]\nNumberOfEntries=2\nFile1=http://s.example/1\n"
                               "Title1=Web Radio\nFile2=http://s.example/2\nTitle2=Web Radio\n";
        http.answer("/ok.pls", 200, pls, "Content-Type: audio/x-scpls\r\n");
        http.answer("/list.m3u", 200, "#EXTM3U\r\nhttp://m.example/a\r\nhttp://m.example/b\r\n");
        http.answer("/moved", 301, "", "Location: /ok.pls\r\n");
        // Redirects to itself, so the download ends only if the client limits how many redirects
        // it follows.
        http.answer("/loop", 302, "", "Location: /loop\r\n");
        http.answer("/missing", 404, "<html><body>Not found</body></html>\n");
        // The body could pass for an M3U entry, so the status has to be what rules it out.
        http.answer("/broken", 500, "http://error.example/\n");
        http.answer("/empty", 200, "");
        // The filename and X-Junk lines belong to the body, not to the HTTP headers; the playlist
        // proper starts after the blank line.
        http.answer("/named", 200,
                    "filename=radio.pls\nX-Junk: 1\n\n[playlist]\nNumberOfEntries=1\n"
                    "File1=http://n.example/1\nTitle1=Named\n");
        http.answer("/named-no-blank", 200, "filename=radio.m3u\nhttp://n.example/1\n");
        http.answer("/pls-later", 200,
                    "# a playlist\nsome words\n[playlist]\nNumberOfEntries=1\nFile1=http://l.example/1\n");
        // 3,145,728 bytes without a single line end.
        http.answer("/huge", 200, QByteArray(3 * 1024 * 1024, 'a'));
    }

    void local_playlists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        // When this is false, title and urls are placeholders: the test returns before comparing
        // them.
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("urls");

        // The station takes the first title that is not empty, here Title2.
        QTest::newRow("pls, first title empty")
            << "a.pls"
            << QByteArray("[playlist]\nNumberOfEntries=2\nFile1=http://a/1\nTitle1=\n"
                          "File2=http://a/2\nTitle2=Second\n")
            << true << "Second" << QStringList{"http://a/1", "http://a/2"};
        QTest::newRow("pls without NumberOfEntries")
            << "b.pls" << QByteArray("[playlist]\nFile1=http://a/1\nTitle1=T\n") << true << "T"
            << QStringList{"http://a/1"};
        // Entry 1 is counted but absent and is skipped. Without any title a PLS station gets an
        // empty one, unlike an M3U station, which is called "New radio".
        QTest::newRow("pls entry without File")
            << "c.pls" << QByteArray("[playlist]\nNumberOfEntries=2\nFile2=http://a/2\n") << true << ""
            << QStringList{"http://a/2"};
        // A reader with INI rules, such as QSettings, would split the value at the comma and treat
        // the backslash as an escape. The expected values keep every character, and the count key
        // is found in lower case too.
        QTest::newRow("pls keeps commas, semicolons and backslashes")
            << "d.pls"
            << QByteArray("[playlist]\r\nnumberofentries=1\r\nFile1=http://a:8000/;\r\n"
                          "Title1=Rock, Pop; more \\o/\r\n")
            << true << "Rock, Pop; more \\o/" << QStringList{"http://a:8000/;"};
        // Looping over or reserving for the announced two billion entries would stall or exhaust
        // memory; the result must follow the one entry that is there.
        QTest::newRow("pls with a huge entry count is cut")
            << "e.pls" << QByteArray("[playlist]\nNumberOfEntries=2000000000\nFile1=http://a/1\n")
            << true << "" << QStringList{"http://a/1"};
        // The name in the #EXTINF line is not used as the title.
        QTest::newRow("m3u with comments")
            << "f.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,Name\nhttp://m/1\n") << true
            << "New radio" << QStringList{"http://m/1"};
        // The file starts with a UTF-8 byte order mark, which must not make the header line look
        // like an entry. The blank line between the addresses adds no entry either.
        QTest::newRow("m3u with CR LF")
            << "g.m3u" << QByteArray("\xef\xbb\xbf#EXTM3U\r\nhttp://m/1\r\n\r\nhttp://m/2\r\n") << true
            << "New radio" << QStringList{"http://m/1", "http://m/2"};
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
        // Rows that expect a refusal end here, as the checks below dereference the station.
        if (!radio)
            return;
        QCOMPARE(radio->title, title);
        QCOMPARE(radio->playlist, url.toString());
        QCOMPARE(*radio->urls, urls);
    }

    void missing_local_file_gives_nothing()
    {
        // Parse takes a url and ParseM3U a plain path, so a missing file is tried through both.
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
                                            << QStringList{"http://m.example/a", "http://m.example/b"};
        QTest::newRow("301 to another path") << "/moved" << true << "Web Radio"
                                             << QStringList{"http://s.example/1", "http://s.example/2"};
        QTest::newRow("endless redirects") << "/loop" << false << "" << QStringList();
        QTest::newRow("404 page is no playlist") << "/missing" << false << "" << QStringList();
        QTest::newRow("500 page is no playlist") << "/broken" << false << "" << QStringList();
        QTest::newRow("empty body") << "/empty" << false << "" << QStringList();
        QTest::newRow("filename= and a blank line") << "/named" << true << "Named"
                                                    << QStringList{"http://n.example/1"};
        // Without the blank line the address is not taken as an entry, yet the result is a station
        // with an empty url list and not null.
        QTest::newRow("filename= without a blank line") << "/named-no-blank" << true << "New radio"
                                                        << QStringList();
        QTest::newRow("[playlist] after other lines") << "/pls-later" << true << ""
                                                      << QStringList{"http://l.example/1"};
        QTest::newRow("more than a playlist can be") << "/huge" << false << "" << QStringList();
        // This is not a path on the server: downloads() replaces the word with an address on the
        // port that refuses connections.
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
        // The station keeps the address that was asked for. For the redirected row this is /moved,
        // not /ok.pls.
        QCOMPARE(radio->playlist, url);
    }

    void silent_server_is_given_up()
    {
        QElapsedTimer clock;
        clock.start();
        // The path has no answer, so the server keeps the connection open and only the client's
        // own timeout ends the wait.
        QVERIFY(!parse(http.url("/never-answers")));
        const qint64 ms = clock.elapsed();
        // The lower bound catches a download that fails at once instead of waiting. The margins,
        // 500 ms before and 5 s after the timeout, leave room for imprecise timers and a busy
        // machine.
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
        NetworkSettings network;
        network.proxyHost = hostPort.section(':', 0, 0);
        network.proxyPort = hostPort.section(':', 1, 1);
        network.proxyUser = credentials.section(':', 0, 0);
        // Without an end index, section() returns everything after the first colon, so u:a:b gives
        // the password a:b.
        network.proxyPassword = credentials.section(':', 1);

        http.requests.clear();
        auto radio = parse(http.url("/ok.pls"), network);
        QVERIFY2(radio, "no playlist through the proxy");
        QCOMPARE(radio->title, QString("Web Radio"));
        // A direct download would give the same station, so the proxy's log is the evidence of the
        // route. If the log cannot be read, readFile returns its marker and the check below fails.
        const QString log = QString::fromUtf8(readFile(qEnvironmentVariable("SONETRA_PROXY_LOG")));
        QVERIFY2(log.contains(QString("GET %1").arg(http.url("/ok.pls"))),
                 "the proxy's log does not show the request");

        network.proxyPassword = "wrong";
        // The server can also be reached without the proxy, so this fails if a rejected login
        // leads to a direct connection instead of an error.
        QVERIFY(!parse(http.url("/ok.pls"), network));
    }

    // Playlists as servers and other players really write them.
    void playlists_as_servers_write_them_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("urls");

        QTest::newRow("pls with CR line ends")
            << "cr.pls" << QByteArray("[playlist]\rNumberOfEntries=2\rFile1=http://a/1\rTitle1=CR FM\r"
                                      "File2=http://a/2\r")
            << "CR FM" << QStringList{"http://a/1", "http://a/2"};
        // Urls are sorted by entry number, not by their place in the file, and the count may
        // follow the entries it describes.
        QTest::newRow("pls entries out of order, count last in lower case")
            << "order.pls"
            << QByteArray("[Playlist]\nFile3=http://a/3\nTitle2=Two\nFile1=http://a/1\nFile2=http://a/2\n"
                          "numberofentries=3\n")
            << "Two" << QStringList{"http://a/1", "http://a/2", "http://a/3"};
        // File1 is empty, File3 holds only blanks and File4 is absent. None of them ends the list,
        // so entries 2 and 5 remain.
        QTest::newRow("pls with gaps and empty entries")
            << "gaps.pls"
            << QByteArray("[playlist]\r\nNumberOfEntries=5\r\nFile1=\r\nFile2=http://a/2\r\nFile3=   \r\n"
                          "File5=http://a/5\r\n")
            << "" << QStringList{"http://a/2", "http://a/5"};
        // Blanks around the equals sign and at the line ends go, while the double blank in the
        // title and the one in the address stay.
        QTest::newRow("pls keeps blanks inside entries, trims the line ends")
            << "blanks.pls"
            << QByteArray("[playlist]\nNumberOfEntries=1\nFile1 = http://a/my stream  \nTitle1=  Radio  One  \n")
            << "Radio  One" << QStringList{"http://a/my stream"};
        QTest::newRow("m3u with CR line ends")
            << "cr.m3u" << QByteArray("#EXTM3U\r#EXTINF:-1,X\rhttp://m/1\rhttp://m/2\r")
            << "New radio" << QStringList{"http://m/1", "http://m/2"};
        // A # after leading blanks still marks a comment, and a line of blanks counts as empty.
        QTest::newRow("m3u with entries commented out")
            << "commented.m3u"
            << QByteArray("#EXTM3U\n#http://old/1\n  #http://old/2\nhttp://m/1\n\n   \nhttp://m/2  \n")
            << "New radio" << QStringList{"http://m/1", "http://m/2"};
        // These bytes are not valid UTF-8, so they have to be read as Windows-1252, where 0x96 is
        // an en dash. Latin-1 would give a control character there.
        QTest::newRow("m3u in Windows-1252")
            << "latin.m3u" << QByteArray("http://m/caf\xe9\x96live\n") << "New radio"
            << QStringList{QString::fromUtf8("http://m/café–live")};

        // A hostile answer of a playlist's size (1 MB) holds ~50,000 entries; both formats keep
        // as many as the station list file should get.
        QByteArray m3u = "#EXTM3U\n";
        QByteArray pls = "[playlist]\n";
        QStringList kept;
        // Both lists run five entries past the cap while kept stops at it, so the rows expect a
        // shortened list, not a refusal. The PLS text has no NumberOfEntries line, so the cap has
        // to work without one.
        for (int i = 1; i <= PlaylistCL::maxEntries + 5; ++i) {
            const QByteArray url = "http://m/" + QByteArray::number(i);
            m3u += url + "\n";
            pls += "File" + QByteArray::number(i) + "=" + url + "\n";
            if (i <= PlaylistCL::maxEntries)
                kept << QString::fromLatin1(url);
        }
        QTest::newRow("m3u beyond the entry cap") << "many.m3u" << m3u << "New radio" << kept;
        QTest::newRow("pls beyond the entry cap") << "many.pls" << pls << "" << kept;
    }
    void playlists_as_servers_write_them()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QStringList, urls);
        auto radio = parse(QUrl::fromLocalFile(fixture(name, content)).toString());
        // Every row here expects a station, so there is no column for refusals.
        QVERIFY(radio);
        QCOMPARE(radio->title, title);
        QCOMPARE(*radio->urls, urls);
    }

    void web_page_is_no_playlist_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("body");
        // The body has an address on a line of its own, which an M3U reader could take as an
        // entry, so the declared type has to decide.
        QTest::newRow("by Content-Type") << QByteArray("/page-typed") << QByteArray("Content-Type: text/html; charset=utf-8\r\n")
                                         << QByteArray("<p>Our station</p>\nhttp://link.example/\n");
        // The declared type is harmless and the doctype follows a line end and two blanks, so
        // leading white space must be skipped before the first bytes are judged.
        QTest::newRow("by its first bytes") << QByteArray("/page-sniffed") << QByteArray("Content-Type: text/plain\r\n")
                                            << QByteArray("\n  <!DOCTYPE html>\n<html><body>Listen</body></html>\n");
        QTest::newRow("xhtml") << QByteArray("/page-xhtml") << QByteArray()
                               << QByteArray("<?xml version=\"1.0\"?>\n<html xmlns=\"x\"></html>\n");
    }
    void web_page_is_no_playlist()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        http.answer(path, 200, body, headers);
        PlaylistCL playlist;
        QVERIFY(!playlist.Parse(QUrl(http.url(QString::fromLatin1(path)))));
        // A null result could also come from a failed download; the text shows that the page was
        // recognised as one.
        QVERIFY2(playlist.errorText.contains("web page"), qPrintable(playlist.errorText));
    }

    void relative_entries_resolve_against_the_playlist_address()
    {
        // Relative to /dir/, File1 stays in that folder, File2 starts at the root, File3 takes
        // over only the scheme, File4 climbs one folder and keeps its query, and File5 is left as
        // it is.
        http.answer("/dir/rel.pls", 200,
                    "[playlist]\nNumberOfEntries=5\nFile1=live.mp3\nFile2=/root.mp3\n"
                    "File3=//other.example/x\nFile4=../up.aac?x=1\nFile5=http://abs.example/s\n");
        http.answer("/dir/rel.m3u", 200, "#EXTM3U\nsub/a.mp3\n");
        http.answer("/go", 302, "", "Location: /dir/rel.m3u\r\n");
        auto pls = parse(http.url("/dir/rel.pls"));
        QVERIFY(pls);
        // This is the scheme, host and port without a slash at the end, so the expected paths
        // below bring their own.
        const QString base = http.url("");
        QCOMPARE(*pls->urls, (QStringList{base + "/dir/live.mp3", base + "/root.mp3", "http://other.example/x",
                                          base + "/up.aac?x=1", "http://abs.example/s"}));
        // After a redirect the entries are relative to where the playlist came from.
        auto m3u = parse(http.url("/go"));
        QVERIFY(m3u);
        // Resolved against /go, the entry would be /sub/a.mp3; the /dir part shows that the final
        // address was used.
        QCOMPARE(*m3u->urls, QStringList{base + "/dir/sub/a.mp3"});
        QCOMPARE(m3u->playlist, http.url("/go"));
        // A local playlist's entries are relative to its folder.
        const QString local = fixture("rel.m3u", "stream.ogg\n");
        auto file = parse(QUrl::fromLocalFile(local).toString());
        QVERIFY(file);
        QCOMPARE(*file->urls, QStringList{QUrl::fromLocalFile(dir.path() + "/stream.ogg").toString()});
    }

    void local_playlist_is_a_small_regular_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("directory") << "directory";
        QTest::newRow("larger than 1 MiB") << "large";
    }
    void local_playlist_is_a_small_regular_file()
    {
        QFETCH(QString, kind);
        const QString path = dir.path() + "/special-" + kind + ".m3u";
        if (kind == "fifo") {
            // Opening a fifo for reading normally blocks until a writer appears, and none does
            // here, so the kind of file must be checked without a blocking open. The mkfifo
            // program has to be on the path.
            QCOMPARE(QProcess::execute("mkfifo", {path}), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(path));
        } else {
            QByteArray big;
            // Stops at most 26 bytes, one line, above the limit. Each line is a usable M3U entry,
            // so size is the only ground for refusal.
            while (big.size() <= PlaylistCL::maxPlaylistBytes)
                big += "http://big.example/stream\n";
            writeFile(path, big);
        }
        QElapsedTimer clock;
        clock.start();
        PlaylistCL playlist;
        QVERIFY(!playlist.Parse(QUrl::fromLocalFile(path)));
        QVERIFY(!playlist.errorText.isEmpty());
        // ParseM3U is called directly as well, so the checks cannot sit in Parse alone.
        QVERIFY(!playlist.ParseM3U(path));
        QVERIFY(clock.elapsed() < 5000);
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
        // The old content is longer than the export, so a writer that does not truncate would
        // leave a tail of x behind.
        const QString path = fixture("export.pls", QByteArray(10000, 'x'));
        RadioCL radio("My Radio", "p", new QStringList(urls));
        QFile file(path);
        PlaylistCL playlist;
        // The file is passed in unopened. Its data must have reached the disk on return, because
        // readFile opens the path separately.
        QVERIFY(playlist.exportToPLS(&radio, &file));
        QCOMPARE(readFile(path), expected);

        // And it reads back as the same station.
        auto back = parse(QUrl::fromLocalFile(path).toString());
        QVERIFY(back);
        QCOMPARE(*back->urls, urls);
        // An export without urls writes no Title line, so the name is lost on the way back, though
        // a station still comes out.
        QCOMPARE(back->title, urls.isEmpty() ? QString("") : QString("My Radio"));

        // The parent folders do not exist, so the file cannot be opened and the export has to
        // report failure.
        QFile unwritable(dir.path() + "/no/such/folder/x.pls");
        QVERIFY(!playlist.exportToPLS(&radio, &unwritable));
    }
};

QTEST_MAIN(PlaylistTest)
#include "tst_playlists.moc"
