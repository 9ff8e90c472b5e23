// The player's side of loudness levelling: the `loudness=` value, the cache file of measured
// loudness per station URL, and a stream starting at the gain its cached loudness calls for (on
// a real library channel of the no-sound device).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "loudnesscache.h"
#include "stationlevelling.h"

// Follows a loudness value from the setting's text through the cache file to the attributes of a
// channel. LevellingSettings turns the text into a target, LoudnessCache keeps one measured value
// per URL, and StationLevelling combines the two when a channel starts. Where a value has to
// survive on disk, the test reads it back through a second LoudnessCache on the same path, so the
// answer can't come from the first object's memory. Each test that writes a cache file has its own
// temporary folder; only the started library is shared.
class TestLevelling : public QObject {
    Q_OBJECT
private slots:
    // The library has to be running before the gain test can create its channel.
    void initTestCase() { QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr)); }
    void cleanupTestCase() { BASS_Free(); }

    void loudnessValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<float>("target");
        // A refused row's target is only a filler: the test compares it for accepted rows alone.
        QTest::newRow("absent: the default") << "" << true << -18.0f;
        QTest::newRow("off") << "off" << true << 0.0f;
        QTest::newRow("Off, spaced") << " Off " << true << 0.0f;
        QTest::newRow("a target") << "-23" << true << -23.0f;
        QTest::newRow("a fraction") << "-16.5" << true << -16.5f;
        QTest::newRow("too quiet") << "-80" << false << 0.0f;
        // A target of 0 is how "off" is stored, so the number 0 is refused and only the word can
        // switch levelling off.
        QTest::newRow("zero is no target") << "0" << false << 0.0f;
        QTest::newRow("positive") << "5" << false << 0.0f;
        QTest::newRow("a word") << "loud" << false << 0.0f;
    }
    void loudnessValues()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(float, target);
        // The optional keeps refusal apart from "off": a refused text gives no value, "off" gives
        // a value of 0.
        const std::optional<float> parsed = LevellingSettings::parseTarget(text);
        QCOMPARE(parsed.has_value(), accepted);
        if (accepted)
            QCOMPARE(*parsed, target);
        // A refused value levels to the default rather than turning levelling off.
        QCOMPARE(LevellingSettings::from(text, true, QString()).targetLufs, accepted ? target : -18.0f);
    }

    void cacheSurvivesAndKeepsTheLatest()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("loudness.txt");
        {
            LoudnessCache cache(path);
            cache.remember("http://a/stream", -12.5f);
            cache.remember("http://b/stream?x=1&y=2", -30.0f);
            // The same URL again replaces its entry: -14 must come back, not -12.5.
            cache.remember("http://a/stream", -14.0f);
        }
        LoudnessCache again(path);
        // A missing entry reads as 0 here, which differs from the expected value and so fails the
        // comparison.
        QCOMPARE(again.loudness("http://a/stream").value_or(0), -14.0f);
        QCOMPARE(again.loudness("http://b/stream?x=1&y=2").value_or(0), -30.0f);
        QVERIFY(!again.loudness("http://c/").has_value());
    }

    void damagedLinesAreSkippedAndGoodOnesKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("loudness.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A good line is the loudness, a tab and the URL. The bad ones have no tab, two empty
        // fields, a "nan" that a plain float conversion would let through, and a loudness without
        // a URL.
        file.write("-20.00\thttp://good/\nnonsense\n\t\nnan\thttp://nan/\n-9.5\t\n-25\thttp://also-good/\n");
        file.close();
        LoudnessCache cache(path);
        QCOMPARE(cache.loudness("http://good/").value_or(0), -20.0f);
        QCOMPARE(cache.loudness("http://also-good/").value_or(0), -25.0f);
        QVERIFY(!cache.loudness("http://nan/").has_value());
        // Writing keeps what was good.
        cache.remember("http://new/", -18.0f);
        // Read from the file again: remembering the new entry must not have dropped the good lines
        // loaded before it.
        QCOMPARE(LoudnessCache(path).loudness("http://good/").value_or(0), -20.0f);
    }

    void theOldestGoBeyondTheLimit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("loudness.txt");
        LoudnessCache cache(path);
        // The bound is inclusive, so one entry more than the limit goes in and exactly the first,
        // number 0, has to go.
        for (int i = 0; i <= LoudnessCache::kMaxEntries; ++i)
            cache.remember(QString("http://s/%1").arg(i), -20.0f);
        // The first cache is still alive here, so its entries must have reached the file without
        // waiting for its destructor.
        LoudnessCache again(path);
        QVERIFY(!again.loudness("http://s/0").has_value());
        QVERIFY(again.loudness("http://s/1").has_value());
        QVERIFY(again.loudness(QString("http://s/%1").arg(LoudnessCache::kMaxEntries)).has_value());
    }

    void anUnwritableFolderLosesNothingElse()
    {
        // No folder can be created under /proc, even by root, so the write is sure to fail while
        // the value stays in memory.
        LoudnessCache cache("/proc/no-such-folder/loudness.txt");
        cache.remember("http://a/", -20.0f);  // logged, not fatal
        QCOMPARE(cache.loudness("http://a/").value_or(0), -20.0f);
    }

    void aKnownStationStartsAtItsGain_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("loudness");
        QTest::addColumn<float>("cached");
        QTest::addColumn<float>("wantedTarget");
        QTest::addColumn<float>("wantedGain");
        // The gain is the target minus the cached loudness: -18 - (-30) = 12 dB.
        QTest::newRow("known quiet station") << true << "" << -30.0f << -18.0f << 12.0f;
        QTest::newRow("known loud station, other target") << true << "-23" << -9.0f << -23.0f << -14.0f;
        // -18 - (-60) would be 42 dB; the gain stops at 15.
        QTest::newRow("beyond the range") << true << "" << -60.0f << -18.0f << 15.0f;
        // Switched off, the channel's target is 0 but the gain is still worked out from the
        // default target. With "loudness=off" in the next row there is no target to work from, so
        // the gain is 0 too.
        QTest::newRow("switched off: gain kept for later") << false << "" << -30.0f << 0.0f << 12.0f;
        QTest::newRow("loudness=off") << true << "off" << -30.0f << 0.0f << 0.0f;
    }
    void aKnownStationStartsAtItsGain()
    {
        QFETCH(bool, on);
        QFETCH(QString, loudness);
        QFETCH(float, cached);
        QFETCH(float, wantedTarget);
        QFETCH(float, wantedGain);
        QTemporaryDir dir;
        const QString url = "http://127.0.0.1:1/station";
        LoudnessCache(dir.filePath("loudness.txt")).remember(url, cached);

        StationLevelling levelling;
        levelling.configure(LevellingSettings::from(loudness, on, dir.path() + "/"));
        // A library channel stands in for the stream: the attributes are the same.
        const HSTREAM channel = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        QVERIFY(channel != 0);
        levelling.start(channel, url);
        // No row expects 1, so a value that was never filled in can't pass.
        float target = 1, gain = 1;
        QVERIFY(BASS_ChannelGetAttribute(channel, BASS_ATTRIB_LOUDNESS_TARGET, &target));
        QVERIFY(BASS_ChannelGetAttribute(channel, BASS_ATTRIB_LOUDNESS_GAIN, &gain));
        QCOMPARE(target, wantedTarget);
        QCOMPARE(gain, wantedGain);

        // The switch reaches the playing channel at once.
        levelling.setOn(!on, channel);
        QVERIFY(BASS_ChannelGetAttribute(channel, BASS_ATTRIB_LOUDNESS_TARGET, &target));
        // Rows that began switched on now expect 0; the one that began off expects the configured
        // target.
        QCOMPARE(target, !on ? levelling.settings().targetLufs : 0.0f);

        // Nothing was measured: the cached value stays.
        levelling.release(channel);
        // The channel is freed only after levelling has let go of it, so release still gets a
        // valid handle.
        BASS_StreamFree(channel);
        // The file keeps the loudness itself, not the limited gain: the -60 row must still read
        // -60.
        QCOMPARE(LoudnessCache(dir.filePath("loudness.txt")).loudness(url).value_or(0), cached);
    }
};

QTEST_GUILESS_MAIN(TestLevelling)
#include "test_levelling.moc"
