// The encoder: the playing channel's sound goes as a WAV header plus 16-bit PCM into the standard
// input of a program started without a shell (lame, as the player records), its command line split
// by the quoting rule the player builds it with. Streams play on the no-sound device (device 0),
// which runs at real-time pace. Fixture server: 127.0.0.1, from port 19030 on.
#include "audiotest.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using namespace audiotest;

namespace {

constexpr int kPort = 19030;

// The server is declared after the folder and so is destroyed before it, while the files it serves
// still exist.
struct Env {
    TempDir dir;
    FixtureServer server;
    std::string lame;  // "<folder>//lame", the form the player builds
    bool ready = false;
};
Env* env;

class EncoderEnvironment : public LibraryEnvironment {
public:
    EncoderEnvironment() : LibraryEnvironment(0) {}

protected:
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        // A minute of tone outlasts the longest recording here, so the stream cannot end in the
        // middle of one. The result is returned only after lame was looked up, so one run reports
        // both problems.
        const bool ok =
            !ffmpegFixture(d, "tone.mp3",
                           {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*440*t):s=44100:d=60", "-c:a",
                            "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-f", "mp3"})
                 .empty() &&
            env->server.start(kPort, d);
        const std::string lame = which("lame");
        if (lame.empty()) {
            // ADD_FAILURE and an explicit return, because the ASSERT macros cannot be used in a
            // function that returns a value.
            ADD_FAILURE() << "the lame program is missing (package lame)";
            return false;
        }
        // Cuts at the last slash: "/usr/bin/lame" becomes "/usr/bin//lame".
        env->lame = lame.substr(0, lame.rfind('/')) + "//lame";
        return ok;
    }
    void ready() override { env->ready = true; }
    void dropFixtures() override
    {
        delete env;
        env = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EncoderEnvironment);

// One command-line argument by the Windows convention the player writes: in double quotes, a
// double quote as \" and the backslashes before a double quote (or the closing one) doubled.
std::string quoteArg(const std::string& v)
{
    std::string out = "\"";
    // Length of the run of backslashes read but not yet written. How many to write depends on the
    // character after the run.
    size_t backslashes = 0;
    for (char ch : v) {
        if (ch == '\\') {
            ++backslashes;
            continue;
        }
        // A run of n before a double quote becomes 2n + 1: the pairs read back as n backslashes
        // and the odd one escapes the quote. One backslash and a quote thus turn into three
        // backslashes and a quote. Before other characters the run stays as it is.
        if (ch == '"')
            out.append(backslashes * 2 + 1, '\\');
        else
            out.append(backslashes, '\\');
        backslashes = 0;
        out += ch;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// The player's template "lame --preset standard --tt "%s" --ta "%s" --tc "%s" - "%s"", with
// --id3v2-latin1 so that ffprobe can read the comment back and --quiet for the test log.
std::string lameCommand(const std::string& title, const std::string& artist, const std::string& comment,
                        const std::string& out, bool latin1 = true)
{
    // The lone "-" makes lame read standard input, where the encoder writes. Each free text goes
    // through quoteArg; the switches are fixed words that need no quoting.
    return env->lame + " --quiet --preset standard" + (latin1 ? " --id3v2-latin1" : "") + " --tt " + quoteArg(title) +
           " --ta " + quoteArg(artist) + " --tc " + quoteArg(comment) + " - " + quoteArg(out);
}

// Gives each test a stream of its own that is already playing, since an encoder receives only what
// its channel plays.
class Encoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        stream = openUrl(env->server.url("/f/tone.mp3"));
        ASSERT_NE(stream, 0u) << errorText(BASS_ErrorGetCode());
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE)) << errorText(BASS_ErrorGetCode());
        // Lets playback get going, so that a recording does not begin with start-up silence.
        sleepMs(300);
    }
    void TearDown() override
    {
        // Zero when the open failed or when a test has freed the stream itself.
        if (stream)
            BASS_StreamFree(stream);
    }
    // Records about `ms` through `cmd`; false after a recorded failure. recordedS is how long the
    // encoder really ran, which a loaded machine makes longer than asked.
    bool record(const std::string& cmd, int ms)
    {
        const HENCODE enc = BASS_Encode_Start(stream, cmd.c_str(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
        EXPECT_NE(enc, 0u) << "BASS_Encode_Start(" << cmd << "): " << errorText(BASS_ErrorGetCode());
        // EXPECT_NE only records the failure and goes on, so the return keeps a zero handle away
        // from the calls below.
        if (!enc)
            return false;
        const auto started = Clock::now();
        EXPECT_NE(BASS_Encode_IsActive(enc), 0u);
        sleepMs(ms);
        const bool stopped = BASS_Encode_Stop(enc);
        // Read after the stop returned, so the time spent stopping counts as well. That makes it
        // an upper measure of what the file can hold.
        recordedS = msSince(started) / 1000.0;
        EXPECT_TRUE(stopped) << errorText(BASS_ErrorGetCode());
        EXPECT_EQ(BASS_Encode_IsActive(enc), 0u) << "stopped encoders are not active";
        return stopped;
    }
    // The file holds what played while the encoder ran: not more, and not much less.
    static void expectRecordedLength(double fileS, double ranS)
    {
        // For a run of 3.0 s the file may hold between 1.8 and 3.3 s. The slack above covers the
        // padding an MP3 encoder adds, the slack below a slow start on a busy machine.
        EXPECT_LE(fileS, ranS + 0.3) << "more sound in the file than the encoder ran for";
        EXPECT_GE(fileS, 0.6 * ranS) << "far less sound in the file than the encoder ran for";
    }
    HSTREAM stream = 0;
    double recordedS = 0;
};

TEST_F(Encoder, three_seconds_through_lame_make_a_three_second_mp3_with_the_tags)
{
    // The name holds spaces, an apostrophe and double quotes, so the file appears under it only if
    // the output path survives quoting and splitting too.
    const std::string out = env->dir.file("it's a \"recorded\" file.mp3");
    ASSERT_TRUE(record(lameCommand("Song Title", "Some Artist", "Recorded from Test Radio using Sonetra player", out), 3000));
    ASSERT_TRUE(fileExists(out)) << "lame wrote no file";
    const Probe p = ffprobe(out);
    ASSERT_TRUE(p.ok) << p.raw;
    expectRecordedLength(p.duration, recordedS);
    EXPECT_EQ(valueOf(p.tags, "title"), "Song Title") << p.raw;
    EXPECT_EQ(valueOf(p.tags, "artist"), "Some Artist");
    EXPECT_EQ(valueOf(p.tags, "comment"), "Recorded from Test Radio using Sonetra player");

    // What lame got was the tone itself (format, channels and sample size understood).
    const std::string wav = env->dir.file("decoded.wav");
    // Back to PCM, so that the tone is measured on what lame received and not just inferred from
    // the tags.
    const RunResult dec = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", out, "-c:a", "pcm_s16le", wav}, 30000);
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    const ToneCheck t = toneCheck(wav, 440, 2.0, 0);
    EXPECT_TRUE(t.ok) << t.output;

    const HENCODE none = 12345;
    // A made-up handle must be refused, with the error code read before another call can change
    // it.
    EXPECT_FALSE(BASS_Encode_Stop(none));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

struct TagCase {
    const char* name;
    // May contain the marker PWNED, which the test replaces with the path of a file that must
    // never appear.
    std::string title;
};

// Takes the parameter through WithParamInterface, because TestWithParam would bring in a second
// ::testing::Test base beside the one from Encoder.
class EncoderTags : public Encoder, public ::testing::WithParamInterface<TagCase> {};

TEST_P(EncoderTags, a_value_stays_one_argument_whatever_it_contains)
{
    const std::string pwned = env->dir.file("pwned");
    std::string title = GetParam().title;
    // Replaces each marker; 5 is its length. The inserted path ends in lower-case "pwned", which
    // the search does not match, so the loop comes to an end.
    for (size_t p; (p = title.find("PWNED")) != std::string::npos;)
        title.replace(p, 5, pwned);
    const std::string out = env->dir.file(std::string(GetParam().name) + ".mp3");
    ASSERT_TRUE(record(lameCommand(title, "The Artist", "A \"comment\"", out), 1200));
    const Probe p = ffprobe(out);
    ASSERT_TRUE(p.ok) << "no MP3 from " << lameCommand(title, "The Artist", "A \"comment\"", out) << "\n" << p.raw;
    EXPECT_EQ(valueOf(p.tags, "title"), title);
    // The title x" --ta "Injected Artist is the case in point: were its quotes not escaped, lame
    // would see a second --ta.
    EXPECT_EQ(valueOf(p.tags, "artist"), "The Artist") << "a value added or replaced an argument";
    EXPECT_EQ(valueOf(p.tags, "comment"), "A \"comment\"");
    EXPECT_FALSE(fileExists(pwned)) << "the command line went through a shell";
}

// The names serve as test names and as file names, so they must be unique. The backslash case
// covers a run inside the text, runs before quotes and one at the very end.
INSTANTIATE_TEST_SUITE_P(Encoder, EncoderTags,
                         ::testing::Values(TagCase{"quotes_and_spaces", "Say \"Hello\" to  the World"},
                                           TagCase{"adds_no_argument", "x\" --ta \"Injected Artist"},
                                           TagCase{"backslashes_and_quotes", "back\\slash \\\"escaped\\\" C:\\dir\\"},
                                           TagCase{"shell_text", "$(touch PWNED) `touch PWNED`; touch PWNED | cat & 'single'"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Encoder, stdin_gets_a_wav_header_and_16_bit_pcm_of_both_channels)
{
    const std::string raw = env->dir.file("stdin.wav");
    // dd copies its standard input to the file byte for byte, so the file shows exactly what an
    // encoder program is given.
    ASSERT_TRUE(record(quoteArg(which("dd")) + " " + quoteArg("of=" + raw) + " status=none", 2000));
    Wav w;
    std::string why;
    ASSERT_TRUE(readWav(raw, w, &why)) << why << " (" << readFile(raw).size() << " bytes)";
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.channels, 2);
    expectRecordedLength(w.seconds(), recordedS);
    int left = 0, right = 0;
    // Samples alternate left and right; the condition on i + 1 drops an unpaired last one.
    for (size_t i = 0; i + 1 < w.samples.size(); i += 2) {
        // Widened to int before abs, as -32768 has no positive counterpart in 16 bits.
        left = std::max(left, std::abs(int(w.samples[i])));
        right = std::max(right, std::abs(int(w.samples[i + 1])));
    }
    // Half of 32768 is 16384 and a quarter is 8192. The source is a decoded MP3, whose peaks stray
    // a little, but swapped channels fall far outside both ranges.
    EXPECT_NEAR(left, 16384, 2000) << "left at half scale";
    EXPECT_NEAR(right, 8192, 1200) << "right at a quarter";
    const ToneCheck t = toneCheck(raw, 440, 1.0, 0);
    EXPECT_TRUE(t.ok) << t.output;
}

TEST_F(Encoder, freeing_the_channel_stops_an_autofree_encoder_and_leaves_a_whole_file)
{
    const std::string out = env->dir.file("autofree.mp3");
    const std::string cmd = lameCommand("Auto", "Free", "c", out);
    const HENCODE enc = BASS_Encode_Start(stream, cmd.c_str(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
    ASSERT_NE(enc, 0u) << errorText(BASS_ErrorGetCode());
    const auto started = Clock::now();
    sleepMs(1500);
    // Freed without a BASS_Encode_Stop before it: the autofree flag alone has to end the encoder.
    ASSERT_TRUE(BASS_StreamFree(stream));
    const double ranS = msSince(started) / 1000.0;
    // Keeps TearDown from freeing the same handle again.
    stream = 0;
    EXPECT_TRUE(waitUntil([&] { return BASS_Encode_IsActive(enc) == 0; }, 5000)) << "the encoder outlived its channel";
    // lame may still be writing the end of the file after the encoder has gone, so the file is
    // probed until it reads as a whole MP3.
    ASSERT_TRUE(waitUntil([&] { return ffprobe(out).ok; }, 5000)) << "no readable MP3 after the channel went";
    const Probe p = ffprobe(out);
    expectRecordedLength(p.duration, ranS);
    EXPECT_EQ(valueOf(p.tags, "title"), "Auto");
}

struct MissingCase {
    const char* name;
    std::string command;
};

class EncoderMissing : public Encoder, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(EncoderMissing, program_gives_0_and_an_error_code)
{
    std::string cmd = GetParam().command;
    const std::string notExec = env->dir.file("not-executable");
    // A valid script that would run if it had the execute bit. Mode 0644 takes that away, so
    // permission is the only thing wrong.
    writeFile(notExec, "#!/bin/sh\nexit 0\n");
    ::chmod(notExec.c_str(), 0644);
    if (cmd.find("NOTEXEC") != std::string::npos)
        cmd.replace(cmd.find("NOTEXEC"), 7, notExec);
    const auto t0 = Clock::now();
    const HENCODE enc = BASS_Encode_Start(stream, cmd.c_str(), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
    // Read before any other library call, which could overwrite it.
    const int err = BASS_ErrorGetCode();
    EXPECT_EQ(enc, 0u) << cmd;
    EXPECT_NE(err, BASS_OK);
    // The failure has to come back promptly, as the caller waits in this call.
    EXPECT_LT(msSince(t0), 3000);
    // Should the start succeed against expectation, the program is not left running.
    if (enc)
        BASS_Encode_Stop(enc);
    // The channel plays on.
    EXPECT_EQ(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_PLAYING));
}

// A path that does not exist, a bare name to be looked up on PATH, a file without permission to
// run and no program at all.
INSTANTIATE_TEST_SUITE_P(Encoder, EncoderMissing,
                         ::testing::Values(MissingCase{"absent_folder", "/nonexistent/folder//lame --preset standard - \"x.mp3\""},
                                           MissingCase{"not_on_path", "sonetra-no-such-encoder - \"x.mp3\""},
                                           MissingCase{"not_executable", "\"NOTEXEC\" - \"x.mp3\""},
                                           MissingCase{"empty_command", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Encoder, on_a_handle_that_is_no_channel_fails_with_error_5)
{
    // The command line is a good one, so the handle is the only possible cause of the error.
    const HENCODE enc = BASS_Encode_Start(0x7654321, lameCommand("t", "a", "c", env->dir.file("bad.mp3")).c_str(),
                                          BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
    EXPECT_EQ(enc, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// Non-ASCII tags survive although the player's own locale is plain C: lame gets a UTF-8 locale.
AUDIOTEST_CHILD(record_utf8_title)
{
    // Each step has its own exit code, 2 to 5, so the parent's failure message shows how far the
    // child came.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr))
        return 2;
    const HSTREAM h = openUrl(std::getenv("AUDIOTEST_URL"));
    if (!h || !BASS_ChannelPlay(h, FALSE))
        return 3;
    // The command arrives ready quoted in an environment variable, which passes through no further
    // splitting.
    const HENCODE enc = BASS_Encode_Start(h, std::getenv("AUDIOTEST_CMD"), BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, nullptr, nullptr);
    if (!enc) {
        std::printf("encode error=%d\n", BASS_ErrorGetCode());
        return 4;
    }
    sleepMs(1200);
    // Stopped before BASS_Free, so that lame sees the end of its input and the result can be
    // reported.
    const BOOL stopped = BASS_Encode_Stop(enc);
    BASS_Free();
    return stopped ? 0 : 5;
}

TEST(EncoderLocale, a_utf8_title_and_artist_survive_under_a_c_locale)
{
    ASSERT_TRUE(env && env->ready);
    // Accented Latin, an en dash, Cyrillic and Japanese together fit no single 8-bit character
    // set, so only UTF-8 carries them through.
    const std::string title = "Café – Мир 日本", artist = "Ärtist Ñame";
    const std::string out = env->dir.file("utf8.mp3");
    // LC_ALL outranks the other locale variables, so the child runs in plain C whatever the
    // tester's settings are. The false leaves out --id3v2-latin1, which could not hold these
    // characters.
    const RunResult r = runChild("record_utf8_title", 30000,
                                 {"AUDIOTEST_URL=" + env->server.url("/f/tone.mp3"),
                                  "AUDIOTEST_CMD=" + lameCommand(title, artist, "c", out, false), "LC_ALL=C", "LANG",
                                  "LC_CTYPE", "LANGUAGE"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Probe p = ffprobe(out);
    ASSERT_TRUE(p.ok) << p.raw;
    EXPECT_EQ(valueOf(p.tags, "title"), title);
    EXPECT_EQ(valueOf(p.tags, "artist"), artist);
}

}  // namespace
