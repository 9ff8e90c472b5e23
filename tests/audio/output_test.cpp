// Sound output through BASS_Init(-1, ...) to the PulseAudio null sink `testsink` of
// tests/tools/services.sh. What reaches the sink is recorded from the monitor of this process's own
// sink input (other programs playing into the sink at the same time stay out of it) and checked
// with tonecheck.py and its peaks. Also the level and FFT2048 read-outs while playing, and a device
// start without any sound server. Fixture server: 127.0.0.1, from port 19020 on.
#include "audiotest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace audiotest;

namespace {

constexpr int kPort = 19020;
// The recording joins a sink input that already plays; its first moments are the recorder's own
// start-up (a short silence after the first samples was seen there), not what was played.
constexpr double kRecorderStartUp = 0.3;

struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

std::vector<std::string> mp3Of(const std::string& expr, double seconds, int rate = 44100)
{
    char src[256];
    std::snprintf(src, sizeof src, "aevalsrc=%s:s=%d:d=%g", expr.c_str(), rate, seconds);
    return {"-f", "lavfi", "-i", src, "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-f", "mp3"};
}

class OutputEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        // Left at half scale, right at a quarter: the level's words and the FFT's mono mix.
        bool ok = !ffmpegFixture(d, "tone.mp3", mp3Of("0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t)", 30)).empty();
        // The same tone at the other rates stations send: it must still be 440 Hz at the sink.
        ok = ok && !ffmpegFixture(d, "tone48k.mp3", mp3Of("0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", 10, 48000)).empty();
        ok = ok && !ffmpegFixture(d, "tone22k.mp3", mp3Of("0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t)", 10, 22050)).empty();
        // 2 s of tone, then 3 s of silence.
        ok = ok && !ffmpegFixture(d, "burst.mp3",
                                  mp3Of("if(lt(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)|if(lt(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)", 5))
                        .empty();
        ok = ok && env->server.start(kPort, d);
        ASSERT_TRUE(ok) << "fixtures or fixture server missing";
        env->ready = true;
    }
    void TearDown() override
    {
        delete env;
        env = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new OutputEnvironment);

// Every test here plays to the default device, which must be the PulseAudio null sink.
class Output : public ::testing::Test {
protected:
    static bool initialised;
    static void SetUpTestSuite()
    {
        if (!env || !env->ready || !std::getenv("PULSE_SERVER"))
            return;
        initialised = BASS_Init(-1, 44100, 0, nullptr, nullptr);
        setPlayerConfig();
    }
    static void TearDownTestSuite()
    {
        if (initialised)
            BASS_Free();
        initialised = false;
    }
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        ASSERT_TRUE(pulseAvailable());
        ASSERT_TRUE(initialised) << "BASS_Init(-1, 44100) with PulseAudio running failed: " << errorText(BASS_ErrorGetCode());
    }

    // Plays `file` at `volume` for `ms` while the sink's monitor is recorded into `wav`. The
    // output opens a sink input of its own when the stream starts playing (and closes it when
    // nothing plays), so the recording follows the stream: a sink input found before it would be
    // the previous one's, on its way out.
    void playRecorded(const std::string& file, float volume, int ms, const std::string& wav)
    {
        MonitorRecorder rec;
        const HSTREAM h = openUrl(env->server.url("/f/" + file));
        ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
        ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, volume)) << errorText(BASS_ErrorGetCode());
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE)) << errorText(BASS_ErrorGetCode());
        const bool recording = rec.start(wav);
        if (recording)
            sleepMs(ms);
        BASS_StreamFree(h);
        ASSERT_TRUE(recording) << rec.error();
        ASSERT_TRUE(rec.stop());
    }
};
bool Output::initialised = false;

TEST_F(Output, the_sink_receives_the_440_hz_tone)
{
    const std::string wav = env->dir.file("tone.wav");
    playRecorded("tone.mp3", 1.0f, 3000, wav);
    const ToneCheck t = toneCheck(wav, 440, 2.0, 0, kRecorderStartUp);
    EXPECT_TRUE(t.ok) << t.output;
    Wav w;
    std::string why;
    ASSERT_TRUE(readWav(wav, w, &why)) << why;
    // Left 0.5 of full scale (16384), right 0.25 (8192), at volume 1.
    int left = 0, right = 0;
    for (size_t i = 0; i + 1 < w.samples.size(); i += 2) {
        left = std::max(left, std::abs(int(w.samples[i])));
        right = std::max(right, std::abs(int(w.samples[i + 1])));
    }
    EXPECT_NEAR(left, 16384, 2500);
    EXPECT_NEAR(right, 8192, 1500);
}

class OutputRate : public Output, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutputRate, a_stream_of_another_rate_still_sounds_at_440_hz)
{
    const std::string wav = env->dir.file(std::string(GetParam()) + ".wav");
    playRecorded(GetParam(), 1.0f, 2500, wav);
    const ToneCheck t = toneCheck(wav, 440, 1.5, 0, kRecorderStartUp);
    EXPECT_TRUE(t.ok) << t.output;
}

INSTANTIATE_TEST_SUITE_P(Output, OutputRate, ::testing::Values("tone48k.mp3", "tone22k.mp3"),
                         [](const auto& info) { return std::string(info.param).substr(4, 3); });

TEST_F(Output, volume_scales_what_reaches_the_sink_and_zero_is_silent)
{
    const std::string full = env->dir.file("vol100.wav"), half = env->dir.file("vol50.wav"),
                      none = env->dir.file("vol0.wav");
    playRecorded("tone.mp3", 1.0f, 1500, full);
    playRecorded("tone.mp3", 0.5f, 1500, half);
    playRecorded("tone.mp3", 0.0f, 1500, none);
    Wav wf, wh, wn;
    ASSERT_TRUE(readWav(full, wf));
    ASSERT_TRUE(readWav(half, wh));
    ASSERT_TRUE(readWav(none, wn));
    ASSERT_GT(wn.seconds(), 1.0) << "the recording of the silent run is too short";
    const size_t skip = 44100 / 10;  // see playRecorded
    const int pf = peakAbs(wf, skip), ph = peakAbs(wh, skip), pn = peakAbs(wn, skip);
    EXPECT_GT(pf, 12000);
    EXPECT_NEAR(double(ph) / pf, 0.5, 0.1) << "volume 0.5: peak " << ph << " against " << pf;
    EXPECT_LT(pn, 40) << "volume 0 must be silent";
}

TEST_F(Output, level_and_fft_follow_what_is_played)
{
    const HSTREAM h = openUrl(env->server.url("/f/burst.mp3"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u) << "prebuffering: level 0, not an error value";
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));

    // Inside the 2 s tone: read once the level has risen (not at a fixed time, which a loaded
    // machine may put before the first sound or after the tone).
    DWORD loud = 0;
    ASSERT_TRUE(waitUntil([&] {
        loud = BASS_ChannelGetLevel(h);
        return loud != DWORD(-1) && (loud & 0xffff) > 8000;
    }, 10000, 20)) << "the tone never showed in the level: " << loud;
    sleepMs(200);  // well into the tone, past any fade-in
    loud = BASS_ChannelGetLevel(h);
    ASSERT_NE(loud, DWORD(-1)) << errorText(BASS_ErrorGetCode());
    EXPECT_NEAR(double(loud & 0xffff), 16384, 2500) << "left level during the tone";
    EXPECT_NEAR(double(loud >> 16), 16384, 2500) << "right level during the tone";
    float peak = 0;
    const int bin = fftPeakBin(h, &peak);
    EXPECT_NEAR(bin, 20, 1) << "440 Hz is bin 20.4 of a 2048-point FFT at 44.1 kHz";
    EXPECT_NEAR(peak, 0.5, 0.2) << "a half-scale sine peaks near 0.5";

    // The silence after it.
    DWORD quiet = 0;
    EXPECT_TRUE(waitUntil([&] {
        quiet = BASS_ChannelGetLevel(h);
        return quiet != DWORD(-1) && (quiet & 0xffff) < 300 && (quiet >> 16) < 300;
    }, 10000, 20)) << "the level never fell after the tone";
    sleepMs(300);  // the analysis window is all silence by now
    quiet = BASS_ChannelGetLevel(h);
    ASSERT_NE(quiet, DWORD(-1));
    EXPECT_LT(quiet & 0xffff, 300u) << "left level in the silence";
    EXPECT_LT(quiet >> 16, 300u) << "right level in the silence";
    float quietPeak = 1;
    fftPeakBin(h, &quietPeak);
    EXPECT_LT(quietPeak, 0.01f) << "FFT of the silence";
    BASS_StreamFree(h);
}

TEST_F(Output, level_words_are_left_low_and_right_high)
{
    const HSTREAM h = openUrl(env->server.url("/f/tone.mp3"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    sleepMs(1000);
    const DWORD level = BASS_ChannelGetLevel(h);
    EXPECT_NEAR(double(level & 0xffff), 16384, 2500) << "left (0.5 of full scale) in the low word";
    EXPECT_NEAR(double(level >> 16), 8192, 1500) << "right (0.25) in the high word";
    BASS_StreamFree(h);
}

// BASS_Init(-1) where no sound server can be reached: false with an error, no hang, and the
// no-sound device still starts.
AUDIOTEST_CHILD(init_without_sound_server)
{
    const BOOL ok = BASS_Init(-1, 44100, 0, nullptr, nullptr);
    std::printf("default ok=%d error=%d\n", ok, BASS_ErrorGetCode());
    if (ok)
        BASS_Free();
    const BOOL ok0 = BASS_Init(0, 44100, 0, nullptr, nullptr);
    std::printf("nosound ok=%d error=%d\n", ok0, BASS_ErrorGetCode());
    if (ok0)
        BASS_Free();
    return 0;
}

TEST(DeviceStart, without_a_sound_server_fails_cleanly_and_the_no_sound_device_still_works)
{
    TempDir empty;
    const auto t0 = Clock::now();
    const RunResult r = runChild("init_without_sound_server", 30000,
                                 {"PULSE_SERVER=unix:" + empty.file("no-such-socket"), "XDG_RUNTIME_DIR=" + empty.path(),
                                  "HOME=" + empty.path(), "SDL_AUDIODRIVER=pulseaudio",
                                  "PIPEWIRE_RUNTIME_DIR=" + empty.path(),
                                  "AUDIODEV"});
    ASSERT_FALSE(r.timedOut) << "BASS_Init hung without a sound server";
    ASSERT_EQ(r.exitCode, 0) << "the child crashed: " << r.out << r.err;
    EXPECT_NE(r.out.find("default ok=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("default ok=0 error=0"), std::string::npos) << "a failure needs an error code: " << r.out;
    EXPECT_NE(r.out.find("nosound ok=1"), std::string::npos) << r.out;
    EXPECT_LT(msSince(t0), 15000);
}

}  // namespace
