// What hostile servers, lost sound servers and racing callers do to the library: the rate a server
// claims, titles in Windows-1252 or with a ";" inside, a play racing a free, an encoder program that
// stops reading, the output held open while nothing plays, and a sound server that restarts.
// Streams play on the no-sound device (device 0) except where the sound server is the subject.
// Fixture server: 127.0.0.1, from port 19070 on.
#include "audiotest.h"
#include "output.h"
#include "parsers.h"
#include "probe.h"

#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace audiotest;

namespace {

constexpr int kPort = 19070;

struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

class HardeningEnvironment : public LibraryEnvironment {
public:
    HardeningEnvironment() : LibraryEnvironment(0) {}

protected:
    bool makeFixtures() override
    {
        env = new Env;
        // The server starts only once the tone exists. Twenty seconds outlast the tests that play
        // the file straight through.
        return !sineMp3(env->dir.path(), "tone.mp3", 20).empty() && env->server.start(kPort, env->dir.path());
    }
    void ready() override { env->ready = true; }
    void dropFixtures() override
    {
        delete env;
        env = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new HardeningEnvironment);

// ---- texts from servers

struct TextCase {
    const char* name;
    // What the server sent, byte for byte, in whatever encoding it used.
    std::string bytes;
    std::string text;
};

TEST(ServerText, bytes_that_are_not_utf8_read_as_windows_1252)
{
    // "\xdc" and "ber" are separate literals because a hex escape takes in every hex digit after
    // it, and b and e are such digits. Byte 0x92 is an apostrophe in Windows-1252; 0x81 has no
    // meaning there and becomes U+0081.
    const TextCase cases[] = {
        {"quote and dash", "Don\x92t \x96 Stop", "Don\u2019t \u2013 Stop"},
        {"euro, ellipsis, double quotes", "\x80 5\x85 \x93x\x94", "\u20ac 5\u2026 \u201cx\u201d"},
        {"latin-1 letters", "Caf\xe9 \xdc" "ber", "Caf\u00e9 \u00dcber"},
        {"utf-8 stays as it is", "Caf\u00e9 \u2013 \u65e5\u672c", "Caf\u00e9 \u2013 \u65e5\u672c"},
        {"undefined bytes keep their latin-1 meaning", "a\x81z\xe9", "a\u0081z\u00e9"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(sa::toUtf8(c.bytes), c.text) << c.name;
}

TEST(ServerText, a_title_ends_at_its_quote_and_semicolon_not_at_the_first_semicolon)
{
    // The end is a quote directly followed by a semicolon: the apostrophe in "Guns N' Roses" has a
    // space after it and the semicolon in "AC;DC" no quote before it, so both stay. In a block cut
    // short, the title runs to the end, less a closing quote.
    const TextCase cases[] = {
        {"semicolon inside", "StreamTitle='AC;DC - TNT';StreamUrl='';", "AC;DC - TNT"},
        {"quote inside", "StreamTitle='Guns N' Roses - Patience';", "Guns N' Roses - Patience"},
        {"empty", "StreamTitle='';StreamUrl='x';", ""},
        {"only the opening quote", "StreamTitle=';", ""},
        {"cut off after its quote", "StreamTitle='A;B - C'", "A;B - C"},
        {"cut off", "StreamTitle='A;B - C", "A;B - C"},
    };
    for (const TextCase& c : cases) {
        // Fresh in each round, so an empty result cannot be hidden or faked by the case before.
        std::string title;
        EXPECT_TRUE(sa::extractStreamTitle(c.bytes, title)) << c.name;
        EXPECT_EQ(title, c.text) << c.name;
    }
}

// ---- the download buffer against the rate a server claims

TEST(DownloadBuffer, the_probed_rate_wins_when_the_header_is_off_by_more_than_twice)
{
    struct Case {
        const char* name;
        // In kbit/s as the header has it, while the probed rate below is in bit/s. Zero means
        // unknown for both.
        int headerKbps;
        int64_t probed;
        // Five seconds at the rate chosen: 128000 / 8 * 5 = 80000. A header of 160 is within twice
        // of 128, so it is used and gives 100000; at 40 the codec is 3.2 times higher and wins.
        // With neither rate known, the result is that of 128 kbit/s.
        int64_t bytes;
    } cases[] = {
        {"header in bit/s", 64000, 128000, 80000},
        {"header 2.5 times the codec's", 320, 128000, 80000},
        {"header within twice the codec's", 160, 128000, 100000},
        {"header a third of the codec's", 40, 128000, 80000},
        {"no header", 0, 96000, 60000},
        {"no codec rate", 64, 0, 40000},
        {"neither", 0, 0, 80000},
        {"a huge claim nothing contradicts is capped", 100000, 0, sa::kMaxDownloadBuffer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sa::downloadBufferBytes(5000, c.headerKbps, c.probed), c.bytes) << c.name;
}

// The parameter is the rate the server claims; the file behind it stays the same.
class ClaimedRate : public ::testing::TestWithParam<int> {};

TEST_P(ClaimedRate, a_128_kbit_stream_gets_five_seconds_of_buffer_whatever_icy_br_says)
{
    ASSERT_TRUE(env && env->ready);
    const HSTREAM stream = openUrl(env->server.url("/f/tone.mp3?status=icy&br=" + std::to_string(GetParam())));
    ASSERT_NE(stream, 0u) << errorText(BASS_ErrorGetCode());
    // For this stream the end position is the size of the download buffer, not the length of the
    // file. Believing a claim of 320 would give 200000, far outside the tolerance of 8000.
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    BASS_StreamFree(stream);
    EXPECT_NEAR(double(end), 80000.0, 8000.0) << "icy-br: " << GetParam();
}

// A header in bit/s, one 2.5 times too high, and a correct one as the control.
INSTANTIATE_TEST_SUITE_P(Hardening, ClaimedRate, ::testing::Values(64000, 320, 128));

// ---- a play racing a free

TEST(PlayRacingFree, a_freed_stream_never_stays_in_the_output)
{
    ASSERT_TRUE(env && env->ready);
    const std::string url = env->server.url("/f/tone.mp3");
    int leftBehind = 0;
    // A race shows only now and then, hence the many rounds; the first stream left behind ends
    // them.
    for (int i = 0; i < 150 && leftBehind == 0; ++i) {
        const HSTREAM stream = openUrl(url);
        // Asserted before the thread exists, since returning with a thread not yet joined would
        // terminate the program.
        ASSERT_NE(stream, 0u) << errorText(BASS_ErrorGetCode());
        std::atomic<bool> started{false};
        // Plays again and again until the call fails, which happens once the handle has been
        // freed. That failure is also what ends the thread.
        std::thread player([&] {
            started = true;
            while (BASS_ChannelPlay(stream, FALSE)) {
            }
        });
        while (!started) {
        }
        // From 0 to 950 microseconds in steps of 50, so the free meets the play call at a
        // different point in each round.
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (i % 20)));
        BASS_StreamFree(stream);
        // Joined before counting, so no late play call can still change the output, and before the
        // variables the thread refers to go away.
        player.join();
        leftBehind = sa::outputPlayingCount();
    }
    EXPECT_EQ(leftBehind, 0) << "a freed stream was added to the output again";
}

// ---- an encoder program that stops reading

bool childOfOursNamed(const std::string& name)
{
    DIR* proc = opendir("/proc");
    bool found = false;
    const std::string me = std::to_string(::getpid());
    // When /proc cannot be opened the loop ends at once and the answer is false.
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // Entries that are no processes have no such file to read, and a process may vanish
        // between the listing and the read. Both are passed over.
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid ...
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        // The name may itself contain spaces and parentheses, so it runs from the first "(" to the
        // last ")", and the fields are counted from there. The kernel keeps only 15 characters of
        // it, so a longer name would never match.
        const std::string comm = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        // A zombie has ended and merely waits to be collected, so it does not count as running.
        if (comm == name && ppid == me && state != "Z")
            found = true;
    }
    if (proc)
        closedir(proc);
    return found;
}

TEST(EncoderStop, returns_within_11_s_and_kills_a_program_that_stopped_reading)
{
    ASSERT_TRUE(env && env->ready);
    const HSTREAM stream = openUrl(env->server.url("/f/tone.mp3"));
    ASSERT_NE(stream, 0u) << errorText(BASS_ErrorGetCode());
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    const std::string sleep = which("sleep");
    ASSERT_FALSE(sleep.empty());
    // sleep never reads its standard input, and 60 s is far longer than the stop may take, so the
    // program cannot end by itself in time.
    const HENCODE encoder = BASS_Encode_Start(stream, (sleep + " 60").c_str(), BASS_ENCODE_FP_16BIT, nullptr, nullptr);
    ASSERT_NE(encoder, 0u) << errorText(BASS_ErrorGetCode());
    // 1.5 s of 16-bit stereo is about 260 KB: the pipe holds 64 KB, the rest waits in the queue.
    sleepMs(1500);
    // Without proof that the program ran, its absence after the stop would show nothing.
    ASSERT_TRUE(childOfOursNamed("sleep"));
    const auto t0 = Clock::now();
    EXPECT_TRUE(BASS_Encode_Stop(encoder));
    const long long ms = msSince(t0);
    EXPECT_LT(ms, 11000) << "BASS_Encode_Stop waited for a program that does not read";
    EXPECT_FALSE(childOfOursNamed("sleep")) << "the encoder program is still running";
    BASS_StreamFree(stream);
}

// ---- the sound server (PulseAudio through SDL)

std::vector<std::string> childEnv(const std::vector<std::string>& more = {})
{
    // The tone loops, so the stream does not end by itself and an END sync can be put down to the
    // lost sound server.
    std::vector<std::string> out = {"AUDIOTEST_URL=" + env->server.url("/f/tone.mp3?loop=1&rate=128&burst=65536")};
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

AUDIOTEST_CHILD(sink_input_only_while_playing)
{
    const std::string failed = startLibrary(-1);
    if (!failed.empty()) {
        std::printf("%s\n", failed.c_str());
        return 10;
    }
    // The first failure sets the code and the later steps are skipped, but the cleanup at the end
    // still runs.
    int code = 0;
    // Time for an output opened too early to show up at the sound server.
    sleepMs(500);
    if (ownSinkInput() >= 0 || sa::outputDeviceOpen()) {
        std::printf("a sink input before anything plays\n");
        code = 1;
    }
    const HSTREAM stream = openUrl(std::getenv("AUDIOTEST_URL"));
    if (!code && (!stream || !BASS_ChannelPlay(stream, FALSE))) {
        std::printf("no stream: %d\n", BASS_ErrorGetCode());
        code = 11;
    }
    if (!code && !waitUntil([] { return ownSinkInput() >= 0; }, 5000, 100)) {
        std::printf("no sink input while playing\n");
        code = 2;
    }
    BASS_StreamFree(stream);
    // Closing may happen a little after the free, so it is polled for up to 3 s.
    if (!code && !waitUntil([] { return ownSinkInput() < 0; }, 3000, 100)) {
        std::printf("a sink input left after the stream was freed\n");
        code = 3;
    }
    stopLibrary();
    return code;
}

TEST(SoundServer, the_output_is_open_only_while_a_stream_plays)
{
    ASSERT_TRUE(env && env->ready);
    if (!pulseAvailable())
        return;
    const RunResult r = runChild("sink_input_only_while_playing", 60000, childEnv());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A PulseAudio server of this test's own, so that restarting it disturbs nobody else.
bool startPulse(Process& pulse, const std::string& dir)
{
    // The server puts its socket under the private folder, away from the desktop's own PulseAudio.
    const std::vector<std::string> pulseEnv = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "PULSE_SERVER"};
    // With -n the default configuration is not loaded, only the two modules named here: a socket
    // to connect to and a sink that discards the sound. Idle exit is off, so the server goes away
    // only when the test stops it.
    if (!pulse.start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                      "--load=module-native-protocol-unix",
                      "--load=module-null-sink sink_name=lostsink norewinds=1"},
                     dir + "/pulse.out", dir + "/pulse.err", pulseEnv))
        return false;
    // A started process is not yet a server that answers, so pactl is asked until it connects. It
    // finds the private server through PULSE_SERVER, which the parent test sets.
    return waitUntil([&] { return run({"pactl", "info"}, 5000).exitCode == 0; }, 10000, 100);
}

struct EndCount {
    // Atomic because the sync raises it on a library thread while the test reads it on its own.
    std::atomic<int> ends{0};
};

void CALLBACK countEnd(HSYNC, DWORD, DWORD, void* user)
{
    // user is the address of the child's local counter, which therefore has to outlive the stream.
    ++static_cast<EndCount*>(user)->ends;
}

AUDIOTEST_CHILD(sound_server_restarts)
{
    const std::string dir = std::getenv("AUDIOTEST_PULSE_DIR");
    Process pulse;
    if (!startPulse(pulse, dir)) {
        std::printf("private PulseAudio did not start\n");
        return 10;
    }
    const std::string failed = startLibrary(-1);
    if (!failed.empty()) {
        std::printf("%s\n", failed.c_str());
        return 11;
    }
    EndCount count;
    const HSTREAM stream = openUrl(std::getenv("AUDIOTEST_URL"));
    int code = 0;
    // The sync is in place before playback, so the loss cannot pass unseen.
    if (!stream || !BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, countEnd, &count) || !BASS_ChannelPlay(stream, FALSE)) {
        std::printf("no stream: %d\n", BASS_ErrorGetCode());
        code = 12;
    }
    if (!code && !waitUntil([] { return ownSinkInput() >= 0; }, 5000, 100)) {
        std::printf("no sink input while playing\n");
        code = 1;
    }
    if (!code) {
        pulse.stop(SIGTERM);
        if (!waitUntil([&] { return count.ends > 0; }, 8000, 100)) {
            std::printf("the lost sound server was not reported with an END sync\n");
            code = 2;
        }
    }
    if (!code) {
        // Leaves the library without a server for a while, so it has to keep trying and cannot
        // succeed with a single immediate attempt.
        sleepMs(1500);
        // Started in the same folder, so the socket has the same address as before. There is no
        // new play call: the sink input must come back by itself.
        if (!startPulse(pulse, dir)) {
            std::printf("private PulseAudio did not start again\n");
            code = 13;
        } else if (!waitUntil([] { return ownSinkInput() >= 0; }, 8000, 200)) {
            std::printf("the output was not reopened on the restarted server\n");
            code = 3;
        }
    }
    // Checked even after an earlier failure, and its code then replaces the earlier one.
    if (count.ends > 1) {
        std::printf("%d END syncs for one loss\n", count.ends.load());
        code = 4;
    }
    // Stream first, then library, then server: the counter is still alive for a last sync, and the
    // library closes its output while the server is still there.
    BASS_StreamFree(stream);
    stopLibrary();
    pulse.stop(SIGTERM);
    return code;
}

TEST(SoundServer, a_restart_is_reported_as_an_end_and_the_output_comes_back)
{
    ASSERT_TRUE(env && env->ready);
    if (which("pulseaudio").empty() || which("pactl").empty())
        GTEST_FAIL() << "pulseaudio and pactl are needed (packages pulseaudio, pulseaudio-utils)";
    TempDir pulseDir;
    // A runtime folder must be open to its owner alone, as the XDG rules demand.
    chmod(pulseDir.path().c_str(), 0700);
    // The child's own waits add up to about 43 s at worst, so 90 s is reached only by a real hang.
    // PipeWire is pointed at the private folder too, which keeps the child away from the user's
    // running sound server.
    const RunResult r = runChild("sound_server_restarts", 90000,
                                 childEnv({"AUDIOTEST_PULSE_DIR=" + pulseDir.path(), "XDG_RUNTIME_DIR=" + pulseDir.path(),
                                           "PULSE_SERVER=unix:" + pulseDir.path() + "/pulse/native", "SDL_AUDIODRIVER",
                                           "PIPEWIRE_RUNTIME_DIR=" + pulseDir.path()}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
