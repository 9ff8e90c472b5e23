// What a radio server sends, turned into what the window shows: header values, in-band titles
// and Ogg comments, in the encodings stations really use.
#include <QtTest>

#include "prebufferrule.h"
#include "streamtext.h"

// Checks the pure text and number functions behind the radio display by feeding them fixed bytes
// and comparing the exact results. A slot whose name ends in _data fills a table, and Qt Test then
// runs the slot of the same name once per row, where QFETCH reads the columns by name and type.
// Nothing is shared between slots, so each can run alone and in any order. The helper here builds
// the byte lists that the header and comment parsers take, reading each literal up to its first
// NUL.
static QList<QByteArray> lines(std::initializer_list<const char*> list)
{
    QList<QByteArray> out;
    for (const char* l : list)
        out.append(QByteArray(l));
    return out;
}

class TestStreamText : public QObject {
    Q_OBJECT
private slots:
    void decodes_utf8_else_windows1252_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QByteArray("Plain") << QString("Plain");
        QTest::newRow("utf8") << QByteArray("Caf\xc3\xa9 M\xc3\xbcller") << QString::fromUtf8("Café Müller");
        // In this row 0xE9 is followed by a blank, which cannot continue a UTF-8 sequence, so the
        // single-byte reading applies and gives the same text as the row above.
        QTest::newRow("latin1") << QByteArray("Caf\xe9 M\xfcller") << QString::fromUtf8("Café Müller");
        // Windows-1252, not plain Latin-1: 0x80 is the euro sign, 0x93/0x94 curly quotes.
        QTest::newRow("cp1252") << QByteArray("\x80 5 \x93Hit\x94") << QString::fromUtf8("€ 5 “Hit”");
        // A UTF-8 sequence cut at its end is not valid UTF-8.
        QTest::newRow("cut utf8") << QByteArray("abc\xc3") << QString::fromUtf8("abcÃ");
        // QCOMPARE treats a null QString and an empty one as equal, so this row accepts either.
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void decodes_utf8_else_windows1252()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(decodeStreamText(bytes), text);
    }

    void splits_nul_separated_tag_lists()
    {
        // The parser gets only a pointer, so the end must come from the data: an empty entry, seen
        // as two NULs in a row, closes the list. What follows it must not be read.
        const char tags[] = "icy-name:A\0icy-br:128\0\0garbage";
        QCOMPARE(splitTagList(tags), lines({"icy-name:A", "icy-br:128"}));
        QVERIFY(splitTagList(nullptr).isEmpty());
        // The literal holds two NULs, the written one and the terminator, so the first entry is
        // already the empty one that ends the list.
        QVERIFY(splitTagList("\0").isEmpty());
    }

    void reads_station_headers()
    {
        // The order of the lines matters here: with the two name lines swapped, the expected title
        // would be "First Name".
        const StationHeaders h = parseStationHeaders(lines({
            "ICY 200 OK",
            "ICY-NAME:First Name",   // any case
            "icy-genre:Jazz",
            "icy-url:http://radio.example/",
            "icy-br:128",
            "icy-name: Caf\xe9 Radio",  // a later line wins; leading blank kept; Latin-1
            "icy-notice1:<BR>x",
        }));
        QCOMPARE(h.radioTitle, QString::fromUtf8(" Café Radio"));
        QCOMPARE(h.genre, QString("Jazz"));
        QCOMPARE(h.radioWeb, QString("http://radio.example/"));
        QCOMPARE(h.bitrate, QString("128"));

        // An unrelated header and a key that stops before its colon must leave all four fields
        // empty.
        const StationHeaders none = parseStationHeaders(lines({"Content-Type: audio/mpeg", "icy-nam"}));
        QVERIFY(none.radioTitle.isEmpty() && none.radioWeb.isEmpty() && none.genre.isEmpty() && none.bitrate.isEmpty());
    }

    void maps_ogg_quality_to_bitrate_data()
    {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("shown");
        QTest::newRow("quality 5") << "Quality 5" << "160";
        QTest::newRow("quality 0") << "Quality 0" << "64";
        QTest::newRow("quality 10") << "Quality 10" << "500";
        // The fraction is dropped, not rounded: 5.9 counts as 5 and gives 160.
        QTest::newRow("fraction cut") << "Quality 5.9" << "160";
        QTest::newRow("trailing text") << "Quality  3 kbps" << "112";
        QTest::newRow("out of table") << "Quality 12" << "";
        QTest::newRow("negative") << "Quality -1" << "";
        QTest::newRow("unreadable reads as 0") << "Quality x" << "64";
        // Converting a double of this size to int is undefined in C++, so the expected answer is
        // the same empty text as for 12, which lies past the table.
        QTest::newRow("huge") << "Quality 1e300" << "";
        QTest::newRow("plain rate unchanged") << "128" << "128";
        // Without the exact word "Quality" the header counts as a ready-made rate and comes back
        // as it is.
        QTest::newRow("case-sensitive") << "quality 5" << "quality 5";
    }
    void maps_ogg_quality_to_bitrate()
    {
        QFETCH(QString, header);
        QFETCH(QString, shown);
        QCOMPARE(oggQualityToBitrate(header, makeOggQualityBitrates()), shown);
    }

    void extracts_shoutcast_titles_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        // A plain literal becomes a QString in a test row, so the byte column needs its explicit
        // QByteArray.
        QTest::newRow("artist and title") << QByteArray("StreamTitle='A - B';StreamUrl='';") << true << "A - B" << "A" << "B";
        QTest::newRow("title only") << QByteArray("StreamTitle='Jingle';") << true << "Jingle" << "" << "Jingle";
        QTest::newRow("first dash splits") << QByteArray("StreamTitle='A - B - C';") << true << "A - B - C" << "A" << "B - C";
        // The key alone decides whether a title was found. An empty one still counts as found,
        // unlike metadata that has no StreamTitle at all.
        QTest::newRow("empty title") << QByteArray("StreamTitle='';") << true << "" << "" << "";
        QTest::newRow("latin1") << QByteArray("StreamTitle='Caf\xe9 - Cr\xe8me';") << true
                                << QString::fromUtf8("Café - Crème") << "Café" << QString::fromUtf8("Crème");
        QTest::newRow("utf8") << QByteArray("StreamTitle='Caf\xc3\xa9';") << true << QString::fromUtf8("Café") << "" << QString::fromUtf8("Café");
        QTest::newRow("no title key") << QByteArray("StreamUrl='x';") << false << "" << "" << "";
        QTest::newRow("no semicolon") << QByteArray("StreamTitle='Cut off'") << true << "Cut off" << "" << "Cut off";
        QTest::newRow("no semicolon, no quote") << QByteArray("StreamTitle='Cut") << true << "Cut" << "" << "Cut";
        // The text would start at index 13, where the semicolon already stands. Leaving out a
        // closing quote before it would give a length of -1, and the result must be empty instead.
        QTest::newRow("semicolon right after quote") << QByteArray("StreamTitle=';") << true << "" << "" << "";
    }
    void extracts_shoutcast_titles()
    {
        QFETCH(QByteArray, meta);
        QFETCH(bool, found);
        QFETCH(QString, info);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        const TrackText t = parseShoutcastTitle(meta);
        QCOMPARE(t.found, found);
        QCOMPARE(t.info, info);
        QCOMPARE(t.artist, artist);
        QCOMPARE(t.title, title);
    }

    void prebuffer_starts_above_750_tenths_data()
    {
        QTest::addColumn<quint64>("downloaded");
        QTest::addColumn<quint64>("end");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("starts");
        QTest::newRow("empty") << quint64(0) << quint64(80000) << true << 0 << false;
        // 60000 of 80000 bytes is exactly 750 tenths of a percent, and the limit itself is not
        // enough while the connection lasts.
        QTest::newRow("exactly 750 waits") << quint64(60000) << quint64(80000) << true << 750 << false;
        QTest::newRow("751 starts") << quint64(60080) << quint64(80000) << true << 751 << true;
        QTest::newRow("rounds half up") << quint64(60036) << quint64(80000) << true << 750 << false;
        QTest::newRow("750.5 rounds to 751") << quint64(60040) << quint64(80000) << true << 751 << true;
        // 1000 / 80000 is 12.5 tenths, rounded up to 13. With the connection gone no more data can
        // come, so playing starts far below the limit.
        QTest::newRow("download ended early") << quint64(1000) << quint64(80000) << false << 13 << true;
        QTest::newRow("past the buffer") << quint64(200000) << quint64(80000) << true << 2500 << true;
        // Both values have all 64 bits set, so their ratio is 1 and the progress 1000. Multiplying
        // the first by 1000 in 64-bit integers would overflow.
        QTest::newRow("error values read as full") << ~quint64(0) << ~quint64(0) << true << 1000 << true;
        // A size of zero must give progress 0 instead of a division by zero.
        QTest::newRow("no buffer size") << quint64(5) << quint64(0) << true << 0 << false;
    }
    void prebuffer_starts_above_750_tenths()
    {
        QFETCH(quint64, downloaded);
        QFETCH(quint64, end);
        QFETCH(bool, connected);
        QFETCH(int, progress);
        QFETCH(bool, starts);
        QCOMPARE(prebufferProgress(downloaded, end), progress);
        QCOMPARE(prebufferComplete(prebufferProgress(downloaded, end), connected), starts);
    }

    void reads_ogg_comments_data()
    {
        QTest::addColumn<QList<QByteArray>>("comments");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case keys") << lines({"ENCODER=x", "ARTIST=New Artist", "TITLE=New Title"}) << true
                                         << "New Artist - New Title" << "New Artist" << "New Title";
        QTest::newRow("later wins") << lines({"title=One", "title=Two"}) << true << "Two" << "" << "Two";
        // The separator stays even though no title follows it, so the expected text ends in a
        // blank.
        QTest::newRow("artist without title") << lines({"artist=Solo"}) << true << "Solo - " << "Solo" << "";
        QTest::newRow("neither") << lines({"encoder=Lavc"}) << false << "" << "" << "";
        QTest::newRow("empty list") << QList<QByteArray>() << false << "" << "" << "";
    }
    void reads_ogg_comments()
    {
        QFETCH(QList<QByteArray>, comments);
        QFETCH(bool, found);
        QFETCH(QString, info);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        const TrackText t = parseOggComments(comments);
        QCOMPARE(t.found, found);
        QCOMPARE(t.info, info);
        QCOMPARE(t.artist, artist);
        QCOMPARE(t.title, title);
    }
};

// The guiless main creates no GUI application, so this test runs without a display.
QTEST_GUILESS_MAIN(TestStreamText)
#include "test_streamtext.moc"
