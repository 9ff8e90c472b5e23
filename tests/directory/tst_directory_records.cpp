// What the directory's side can choose without a window: the names a reverse lookup of the
// directory's round-robin name gives (only those under the directory's own domain become
// servers) and the numbers in its station records (any JSON number, read without undefined
// behaviour, which the sanitizers of the test build would report).
#include <QtTest>

#include "directoryservers.h"
#include "directorystation.h"

// Each check is a pair of slots: Qt Test runs a slot once for every row that the slot of the same
// name with "_data" sets up. One pair passes names to isDirectoryServerName and compares the
// verdict; the other wraps a row's fields into a one-station JSON answer and compares what
// parseDirectoryStations made of it. The slots share no state.
class DirectoryRecordsTest : public QObject {
    Q_OBJECT

private slots:
    void serverNamesComeOnlyFromTheDirectorysDomain_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a server") << "de1.api.radio-browser.info" << true;
        // Host names ignore case, so the comparison with the domain has to as well.
        QTest::newRow("in capitals") << "NL1.API.Radio-Browser.INFO" << true;
        QTest::newRow("the round-robin name") << "all.api.radio-browser.info" << true;
        QTest::newRow("the domain itself") << "api.radio-browser.info" << false;
        QTest::newRow("another host") << "update.example.com" << false;
        QTest::newRow("the domain inside another") << "de1.api.radio-browser.info.example.com" << false;
        // This name ends in the text "api.radio-browser.info", so a bare suffix match would take
        // it. The dot before the domain has to be part of the match.
        QTest::newRow("the domain's end without its dot") << "evilapi.radio-browser.info" << false;
        QTest::newRow("a sibling domain") << "de1.radio-browser.info" << false;
        QTest::newRow("an empty label") << "de1..api.radio-browser.info" << false;
        QTest::newRow("a blank") << "de 1.api.radio-browser.info" << false;
        QTest::newRow("a path") << "x/y.api.radio-browser.info" << false;
        QTest::newRow("an address") << "127.0.0.1" << false;
        QTest::newRow("nothing") << "" << false;
    }

    void serverNamesComeOnlyFromTheDirectorysDomain()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QCOMPARE(DirectoryServers::isDirectoryServerName(name), accepted);
    }

    void numbersOfAnySizeAreBounded_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<qint64>("votes");
        QTest::newRow("plain") << QByteArray("\"bitrate\":128,\"votes\":7") << 128 << qint64(7);
        // 1e300 fits neither int nor qint64, and converting such a double is undefined in C++, so
        // the limits must apply before the conversion.
        QTest::newRow("huge") << QByteArray("\"bitrate\":1e300,\"votes\":1e300") << 100000 << qint64(1e15);
        QTest::newRow("huge negative") << QByteArray("\"bitrate\":-1e300,\"votes\":-1e300") << 0 << qint64(0);
        // Fractions are cut off, not rounded: 127.9 gives 127.
        QTest::newRow("fractions") << QByteArray("\"bitrate\":127.9,\"votes\":0.5") << 127 << qint64(0);
        // Numbers in quotes count too, but twenty digits overflow qint64 and give 0, not the upper
        // limit that 1e300 gets.
        QTest::newRow("as text") << QByteArray("\"bitrate\":\"96\",\"votes\":\"99999999999999999999\"") << 96
                                 << qint64(0);
    }

    void numbersOfAnySizeAreBounded()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, bitrate);
        QFETCH(qint64, votes);
        QVector<DirectoryStation> stations;
        int records = 0;
        QString error;
        const QByteArray answer = "[{\"url\":\"http://s.example/live\"," + fields + "}]";
        QVERIFY(parseDirectoryStations(answer, stations, records, error));
        // A failed QCOMPARE leaves the slot, so stations[0] below is never read from an empty
        // vector.
        QCOMPARE(stations.size(), 1);
        QCOMPARE(stations[0].bitrate, bitrate);
        QCOMPARE(stations[0].votes, votes);
    }
};

QTEST_GUILESS_MAIN(DirectoryRecordsTest)
#include "tst_directory_records.moc"
