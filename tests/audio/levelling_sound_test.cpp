// Loudness levelling heard at the PulseAudio null sink of tests/tools/services.sh: tones played
// through the library, recorded from the monitor of this process's own sink input and measured
// with FFmpeg's ebur128 filter (integrated loudness and true peak). Fixture server: 127.0.0.1,
// from port 19060 on.
#include "audiotest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

using namespace audiotest;

namespace {

constexpr int kPort = 19060;
constexpr float kTarget = -18.0f;

struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

std::vector<std::string> mp3Of(const std::string& expr, double seconds)
{
    char src[320];
    std::snprintf(src, sizeof src, "aevalsrc=%s|%s:s=44100:d=%g", expr.c_str(), expr.c_str(), seconds);
    return {"-f", "lavfi", "-i", src, "-c:a", "libmp3lame", "-b:a", "192k", "-id3v2_version", "0", "-f", "mp3"};
}

class LevellingEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        // The same 997 Hz tone at about -12 and -30 LUFS: two stations 18 dB apart.
        bool ok = !ffmpegFixture(d, "loud.mp3", mp3Of("0.2512*sin(2*PI*997*t)", 40)).empty();
        ok = ok && !ffmpegFixture(d, "quiet.mp3", mp3Of("0.03162*sin(2*PI*997*t)", 40)).empty();
        // A quiet bed (-30 LUFS) with two half-second bursts near full scale, at 3 s and 6 s: a
        // station whose known gain is high meets them with that gain, and so the limiter.
        ok = ok && !ffmpegFixture(d, "burst.mp3",
                                  mp3Of("0.03162*sin(2*PI*440*t)+if(between(t\\,3\\,3.5)+between(t\\,6\\,6.5)\\,"
                                        "0.9*sin(2*PI*3000*t)\\,0)",
                                        40))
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
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LevellingEnvironment);

struct Loudness {
    double integrated = NAN;  // LUFS
    double truePeak = NAN;    // dBTP
    std::string output;
};

// FFmpeg's R128 measurement of `path` from `fromSeconds` on (or of the whole file).
Loudness measure(const std::string& path, double fromSeconds = 0, double seconds = 0)
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostats"};
    if (fromSeconds > 0)
        argv.insert(argv.end(), {"-ss", std::to_string(fromSeconds)});
    if (seconds > 0)
        argv.insert(argv.end(), {"-t", std::to_string(seconds)});
    argv.insert(argv.end(), {"-i", path, "-af", "ebur128=peak=true", "-f", "null", "-"});
    const RunResult r = run(argv, 60000);
    Loudness l;
    l.output = r.err;
    const size_t summary = r.err.rfind("Summary:");
    if (summary == std::string::npos)
        return l;
    std::istringstream lines(r.err.substr(summary));
    for (std::string line; std::getline(lines, line);) {
        double value = 0;
        if (std::sscanf(line.c_str(), " I: %lf LUFS", &value) == 1)
            l.integrated = value;
        else if (std::sscanf(line.c_str(), " Peak: %lf dBFS", &value) == 1)
            l.truePeak = value;
    }
    return l;
}

class Levelling : public ::testing::Test {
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
        ASSERT_TRUE(initialised) << errorText(BASS_ErrorGetCode());
    }

    struct Played {
        std::string wav;
        float gainDb = NAN;
        float loudness = NAN;  // what the library measured of the station
    };

    // Plays `file` for `ms` with levelling at `target` (0: off) and, when finite, from a known
    // gain, recording the sink and, with `encodeTo`, the channel through lame as the player does.
    Played play(const std::string& file, float target, int ms, const std::string& name, float startGain = NAN,
                const std::string& encodeTo = "")
    {
        Played p;
        p.wav = env->dir.file(name + ".wav");
        MonitorRecorder rec;
        const HSTREAM h = openUrl(env->server.url("/f/" + file));
        EXPECT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
        if (!h)
            return p;
        EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_LOUDNESS_TARGET, target));
        if (std::isfinite(startGain)) {
            EXPECT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_LOUDNESS_GAIN, startGain));
        }
        EXPECT_TRUE(BASS_ChannelPlay(h, FALSE)) << errorText(BASS_ErrorGetCode());
        HENCODE encoder = 0;
        if (!encodeTo.empty()) {
            const std::string command = which("lame") + " --silent -b 192 - " + encodeTo;
            encoder = BASS_Encode_Start(h, command.c_str(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
            EXPECT_NE(encoder, 0u) << errorText(BASS_ErrorGetCode());
        }
        const bool recording = rec.start(p.wav);
        if (recording)
            sleepMs(ms);
        if (encoder) {
            EXPECT_TRUE(BASS_Encode_Stop(encoder));
        }
        BASS_ChannelGetAttribute(h, BASS_ATTRIB_LOUDNESS_GAIN, &p.gainDb);
        BASS_ChannelGetAttribute(h, BASS_ATTRIB_LOUDNESS, &p.loudness);
        BASS_StreamFree(h);
        EXPECT_TRUE(recording) << rec.error();
        EXPECT_TRUE(rec.stop());
        return p;
    }
};
bool Levelling::initialised = false;

TEST_F(Levelling, stations_eighteen_db_apart_reach_the_sink_within_two_lu_and_eighteen_apart_when_off)
{
    struct Case {
        const char* what;
        float target;
        double minDifference, maxDifference;
    };
    const Case cases[] = {
        {"levelled", kTarget, 0.0, 2.0},
        {"off", 0.0f, 17.0, 19.0},
    };
    for (const Case& c : cases) {
        const Played loud = play("loud.mp3", c.target, 10000, std::string(c.what) + "-loud");
        const Played quiet = play("quiet.mp3", c.target, 10000, std::string(c.what) + "-quiet");
        // After 10 s each: the last 3 s recorded.
        const Loudness l = measure(loud.wav, 7.0), q = measure(quiet.wav, 7.0);
        ASSERT_TRUE(std::isfinite(l.integrated)) << l.output;
        ASSERT_TRUE(std::isfinite(q.integrated)) << q.output;
        const double difference = std::fabs(l.integrated - q.integrated);
        std::printf("%s: loud station %.2f LUFS (gain %.2f dB), quiet station %.2f LUFS (gain %.2f dB), %.2f LU apart\n",
                    c.what, l.integrated, loud.gainDb, q.integrated, quiet.gainDb, difference);
        EXPECT_GE(difference, c.minDifference) << c.what;
        EXPECT_LE(difference, c.maxDifference) << c.what;
        if (c.target != 0.0f) {
            EXPECT_NEAR(l.integrated, kTarget, 1.0);
            EXPECT_NEAR(q.integrated, kTarget, 1.0);
        }
    }
}

TEST_F(Levelling, a_station_heard_before_starts_within_one_db_of_its_settled_gain)
{
    const Played first = play("quiet.mp3", kTarget, 10000, "first-visit");
    ASSERT_TRUE(std::isfinite(first.loudness)) << "no loudness measured";
    const Loudness settled = measure(first.wav, 7.0);
    // Back to it, starting from the gain its measured loudness calls for (as the player's cache
    // hands it): its first two seconds already sound as it settled.
    const Played again = play("quiet.mp3", kTarget, 3000, "second-visit", kTarget - first.loudness);
    const Loudness start = measure(again.wav, 0.0, 2.0);
    std::printf("settled %.2f LUFS (gain %.2f dB); back again: first 2 s at %.2f LUFS\n", settled.integrated,
                first.gainDb, start.integrated);
    EXPECT_NEAR(start.integrated, settled.integrated, 1.0) << start.output;
}

TEST_F(Levelling, a_burst_over_a_quiet_bed_stays_under_minus_one_dbtp)
{
    const Played p = play("burst.mp3", kTarget, 8000, "burst", 12.0f);
    const Loudness l = measure(p.wav);
    std::printf("burst over a quiet bed: true peak %.2f dBTP at the sink (gain %.2f dB)\n", l.truePeak, p.gainDb);
    ASSERT_TRUE(std::isfinite(l.truePeak)) << l.output;
    // At most 1 dB/s down from +12 dB: the bursts came 8 to 11 dB over full scale.
    EXPECT_GT(p.gainDb, 3.0) << "the gain fell fast, so the limiter was not tried";
    EXPECT_LE(l.truePeak, -1.0);
}

TEST_F(Levelling, a_recording_keeps_the_station_level_while_the_sink_hears_it_levelled)
{
    const std::string mp3 = env->dir.file("recording.mp3");
    const Played p = play("quiet.mp3", kTarget, 8000, "recorded", NAN, mp3);
    const Loudness sink = measure(p.wav, 5.0), file = measure(mp3, 5.0);
    std::printf("while recording: %.2f LUFS at the sink, %.2f LUFS in the recording\n", sink.integrated, file.integrated);
    ASSERT_TRUE(std::isfinite(file.integrated)) << file.output;
    EXPECT_NEAR(sink.integrated, kTarget, 1.0);
    EXPECT_NEAR(file.integrated, measure(env->dir.file("quiet.mp3"), 5.0, 3.0).integrated, 0.5);
}

TEST_F(Levelling, off_passes_the_station_at_its_own_level)
{
    const Played p = play("loud.mp3", 0.0f, 5000, "off");
    const Loudness sink = measure(p.wav, 1.0);
    const Loudness source = measure(env->dir.file("loud.mp3"), 1.0, 10.0);
    std::printf("off: %.2f LUFS at the sink, %.2f LUFS in the station's file\n", sink.integrated, source.integrated);
    ASSERT_TRUE(std::isfinite(sink.integrated)) << sink.output;
    EXPECT_NEAR(sink.integrated, source.integrated, 0.1);
}

}  // namespace
