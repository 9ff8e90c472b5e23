// Decoding of the formats radio stations send (MP3, ADTS AAC, Ogg Vorbis, chained Ogg), served
// over HTTP by the tests' own fixture server and played on the no-sound device (device 0), which
// runs at real-time pace, so "latest samples played" and the syncs behave as with a sound card.
#include "audiotest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace audiotest;

namespace {

// Kept apart from 19030 and 19070, where the encoder and hardening tests start their own fixture
// servers, so that the programs do not fight over a port when they run side by side.
constexpr int kPort = 19010;

// Members are destroyed in reverse order, so the server goes before the folder it serves.
struct Env {
    TempDir dir;
    FixtureServer server;
    // Stays false when any part of the setup failed. Each test that needs the server asserts it
    // first and so ends with a clear failure.
    bool ready = false;
};
// Null before makeFixtures and again after dropFixtures, which is why the tests check the pointer
// before the flag.
Env* env;

// Left channel at 0.5, right at 0.25 of full scale: tells the channels apart and checks the scale.
std::vector<std::string> stereoSine(double seconds, int rate)
{
    char src[160];
    // The "|" separates one expression per channel, which is what makes the source stereo. For 30
    // s at 44100 the text has 62 characters, well inside the buffer.
    std::snprintf(src, sizeof src, "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t):s=%d:d=%g", rate, seconds);
    // Only the input half of an ffmpeg command. Callers append the codec and format options, which
    // ffmpeg applies to the output that follows them.
    return {"-f", "lavfi", "-i", src};
}

class DecodeEnvironment : public LibraryEnvironment {
public:
    DecodeEnvironment() : LibraryEnvironment(0, true) {}

protected:
    // Each step runs only if the ones before it succeeded, so one missing codec skips the rest and
    // leaves the server unstarted.
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        bool ok = !ffmpegFixture(d, "stereo.mp3", [] {
                       auto a = stereoSine(30, 44100);
                       // Version 0 leaves out the ID3v2 tag, so the file begins with MPEG frames,
                       // as a live stream does.
                       for (const char* x : {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-f", "mp3"})
                           a.push_back(x);
                       return a;
                   }()).empty();
        ok = ok && !ffmpegFixture(d, "stereo.aac", [] {
                        // The one fixture at 48 kHz: a library that reported a fixed 44100 would
                        // fail on it.
                        auto a = stereoSine(30, 48000);
                        for (const char* x : {"-c:a", "aac", "-b:a", "128k", "-f", "adts"})
                            a.push_back(x);
                        return a;
                    }()).empty();
        ok = ok && !ffmpegFixture(d, "stereo.ogg", [] {
                        auto a = stereoSine(30, 44100);
                        for (const char* x : {"-c:a", "libvorbis", "-b:a", "96k", "-metadata", "TITLE=First Title",
                                              "-metadata", "ARTIST=Artist One", "-f", "ogg"})
                            a.push_back(x);
                        return a;
                    }()).empty();
        // The two links differ in length, tone and comments, so a test can tell from the time, the
        // FFT peak or the tags which one is playing.
        ok = ok && !sineOgg(d, "first.ogg", 2.5, 440, "First Title", "Artist One").empty();
        ok = ok && !sineOgg(d, "second.ogg", 4, 660, "Second Title", "Artist Two").empty();
        // A chained Ogg is complete Ogg streams one after the other, so joining the bytes is
        // enough. It is done only once both parts exist.
        if (ok)
            writeFile(d + "/chained.ogg", readFile(d + "/first.ogg") + readFile(d + "/second.ogg"));
        ok = ok && env->server.start(kPort, d);
        return ok;
    }
    void ready() override { env->ready = true; }
    void dropFixtures() override
    {
        delete env;
        env = nullptr;
    }
};
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it, so nothing here does.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new DecodeEnvironment);

TEST(Library, reports_version_2_4)
{
    // The shift drops the low 16 bits, so the revision does not matter: 0x02041100 gives 0x0204.
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
}

struct FormatCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* file;
    // Must match the rate makeFixtures encoded the file with; the expected FFT bin is worked out
    // from it too.
    DWORD rate;
};

class FormatDecodes : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatDecodes, reports_rate_and_channels_and_plays_both_channels_at_the_right_scale)
{
    ASSERT_TRUE(env && env->ready);
    const FormatCase& c = GetParam();
    const HSTREAM h = openUrl(env->server.url(std::string("/f/") + c.file));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());

    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info)) << errorText(BASS_ErrorGetCode());
    EXPECT_EQ(info.freq, c.rate);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "a stream that is not playing yet reports level 0";

    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE)) << errorText(BASS_ErrorGetCode());
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    // Long enough at real-time pace for the 4096 frames asked for below, about 93 ms at 44.1 kHz,
    // to have been played many times over.
    sleepMs(1500);

    // The latest samples played, interleaved: left 0.5 and right 0.25 of full scale.
    std::vector<float> buf(4096 * 2, 0.f);
    // The length is in bytes and shares its word with the flag: 8192 floats make 32768 bytes, far
    // below the flag's bit.
    const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
    // Has to come before the size check: DWORD(-1) is the largest value there is and would pass as
    // "enough samples".
    ASSERT_NE(got, DWORD(-1)) << errorText(BASS_ErrorGetCode());
    ASSERT_GE(got, 2048u * 2 * sizeof(float)) << "too few samples";
    double l = 0, r = 0;
    // Bytes to floats to stereo frames: 32768 / 4 / 2 = 4096.
    const size_t frames = got / sizeof(float) / 2;
    for (size_t i = 0; i < frames; ++i) {
        l += double(buf[2 * i]) * buf[2 * i];
        r += double(buf[2 * i + 1]) * buf[2 * i + 1];
    }
    l = std::sqrt(l / double(frames));
    r = std::sqrt(r / double(frames));
    // The RMS of a sine is its amplitude divided by the root of 2, so 0.354 left and 0.177 right.
    // Swapped channels miss both ranges, and so does a mono mix at 0.265; the tolerance leaves
    // room for lossy coding.
    EXPECT_NEAR(l, 0.5 / std::sqrt(2.0), 0.05) << "left RMS (right was " << r << ")";
    EXPECT_NEAR(r, 0.25 / std::sqrt(2.0), 0.03) << "right RMS (left was " << l << ")";

    // Both reads copy: the same request right again still returns a full buffer.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * sizeof(float)) | BASS_DATA_FLOAT), got);

    // 440 Hz lands in bin 20 at 44.1 kHz and bin 19 at 48 kHz (2048-point FFT).
    float peak = 0;
    const int bin = fftPeakBin(h, &peak);
    // A bin is rate / 2048 wide. 440 Hz falls at 20.43 for 44.1 kHz and at 18.77 for 48 kHz, hence
    // the rounding and the tolerance of one bin.
    const int want = int(std::lround(440.0 * 2048 / c.rate));
    EXPECT_NEAR(bin, want, 1) << "FFT2048 peak bin";
    // A tone between two bins spreads over its neighbours, so the peak may lie well below 0.375.
    // The bounds still catch silence and a wrong scale.
    EXPECT_GT(peak, 0.15f) << "mono mix of 0.5 and 0.25 is 0.375 of full scale";
    EXPECT_LT(peak, 0.6f);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT), 0u);

    EXPECT_TRUE(BASS_ChannelStop(h)) << errorText(BASS_ErrorGetCode());
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_TRUE(BASS_StreamFree(h));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatDecodes,
                         ::testing::Values(FormatCase{"mp3", "stereo.mp3", 44100}, FormatCase{"adts_aac", "stereo.aac", 48000},
                                           FormatCase{"ogg_vorbis", "stereo.ogg", 44100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OggComments, are_in_the_ogg_tag_and_absent_for_mp3)
{
    ASSERT_TRUE(env && env->ready);
    const HSTREAM ogg = openUrl(env->server.url("/f/stereo.ogg"));
    ASSERT_NE(ogg, 0u) << errorText(BASS_ErrorGetCode());
    const auto comments = commentMap(tagList(BASS_ChannelGetTags(ogg, BASS_TAG_OGG)));
    EXPECT_EQ(valueOf(comments, "title"), "First Title");
    EXPECT_EQ(valueOf(comments, "artist"), "Artist One");
    EXPECT_EQ(BASS_ChannelGetTags(ogg, BASS_TAG_META), nullptr) << "an Ogg stream has no ICY title";
    BASS_StreamFree(ogg);

    const HSTREAM mp3 = openUrl(env->server.url("/f/stereo.mp3"));
    ASSERT_NE(mp3, 0u) << errorText(BASS_ErrorGetCode());
    EXPECT_EQ(BASS_ChannelGetTags(mp3, BASS_TAG_OGG), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(mp3, BASS_TAG_ICY), nullptr) << "an HTTP answer is no ICY answer";
    EXPECT_NE(BASS_ChannelGetTags(mp3, BASS_TAG_HTTP), nullptr);
    BASS_StreamFree(mp3);
}

TEST(ChainedOgg, new_comments_fire_one_change_sync_and_decoding_goes_on_into_the_next_link)
{
    ASSERT_TRUE(env && env->ready);
    const HSTREAM h = openUrl(env->server.url("/f/chained.ogg"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    SyncRecorder syncs;
    // Both syncs are set before playback starts, so neither can fire unrecorded.
    ASSERT_NE(syncs.set(h, BASS_SYNC_OGG_CHANGE), 0u) << errorText(BASS_ErrorGetCode());
    ASSERT_NE(syncs.set(h, BASS_SYNC_END), 0u) << errorText(BASS_ErrorGetCode());
    EXPECT_NE(joinLines(tagList(BASS_ChannelGetTags(h, BASS_TAG_OGG))).find("First Title"), std::string::npos);

    // Taken just before the play call, so the time up to the sync covers all the playing that led
    // to it.
    const auto played = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(syncs.waitCount(BASS_SYNC_OGG_CHANGE, 1, 8000)) << "no BASS_SYNC_OGG_CHANGE at the second link";
    const SyncEvent change = syncs.events(BASS_SYNC_OGG_CHANGE).front();
    EXPECT_NE(change.thread, std::this_thread::get_id()) << "syncs run on a library thread";
    EXPECT_NE(change.text.find("Second Title"), std::string::npos) << "comments in the sync: " << change.text;
    // The change belongs to the audio of the second link, which starts 2.5 s into the stream.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(change.when - played).count(), 1500)
        << "the change fired long before its audio was reached";
    const auto now = commentMap(tagList(BASS_ChannelGetTags(h, BASS_TAG_OGG)));
    EXPECT_EQ(valueOf(now, "title"), "Second Title");
    EXPECT_EQ(valueOf(now, "artist"), "Artist Two");

    // Moves the FFT's 2048 samples wholly into the second link. 660 * 2048 / 44100 is 30.65, so
    // bin 31, while the first link's 440 Hz would show in bin 20.
    sleepMs(1200);
    EXPECT_NEAR(fftPeakBin(h), 31, 1) << "the second link's 660 Hz should be playing";
    ASSERT_TRUE(syncs.waitCount(BASS_SYNC_END, 1, 8000)) << "no BASS_SYNC_END after the last link";
    // Gives a duplicate sync time to arrive before the exact counts are checked.
    sleepMs(300);
    EXPECT_EQ(syncs.count(BASS_SYNC_OGG_CHANGE), 1u) << "one new link, one change";
    EXPECT_EQ(syncs.count(BASS_SYNC_END), 1u);
    BASS_StreamFree(h);
}

// Without the plug-in the AAC decoder is not available (error 44); a process of its own keeps the
// plug-in state of this program out of it.
AUDIOTEST_CHILD(aac_without_plugin)
{
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::printf("init failed %d\n", BASS_ErrorGetCode());
        return 2;
    }
    const HSTREAM h = openUrl(std::getenv("AUDIOTEST_URL"));
    // The parent test searches for this text word for word. The error code is read before
    // BASS_Free can replace it.
    std::printf("handle=%u error=%d\n", h, BASS_ErrorGetCode());
    BASS_Free();
    // A failed open is the expected outcome, so the child still exits with 0 and leaves the
    // verdict to the parent; 2 means the test could not be carried out.
    return 0;
}

TEST(AacPlugin, without_it_adts_aac_fails_with_no_codec)
{
    ASSERT_TRUE(env && env->ready);
    // The child plays from this program's fixture server, so only the decoder can be missing, not
    // the file.
    const RunResult r = runChild("aac_without_plugin", 30000, {"AUDIOTEST_URL=" + env->server.url("/f/stereo.aac")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("handle=0 error=44"), std::string::npos) << r.out;
}

}  // namespace
