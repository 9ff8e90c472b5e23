// How long creating a URL stream may take: servers that answer but trickle (their body or their
// headers) fail at the creation's deadline, deep playlists of dead entries stop at the entry cap,
// another thread can abort a creation, and real streams open as before. Servers: trickleserver.py
// and the fixture server on 127.0.0.1 from 19050 on, Icecast of tests/tools/services.sh.
#include "audiotest.h"

using namespace audiotest;

namespace {

constexpr int kFixturePort = 19050;
constexpr int kTricklePort = 19051;
constexpr int kIcyPort = 19055;
constexpr int kTimeoutMs = 3000;       // setPlayerConfig's network time-out
// 8 KB is about 64 kbit, which takes 4 s at 16 kbit/s. A slow body gets this on top of the network
// time-out.
constexpr int kFirstProbeMs = 4000;    // the probe's first 8 KB at 16 kbit/s
constexpr int kMaxPlaylistEntries = 10;
constexpr int kAbortWithinMs = 500;

struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

class DeadlineEnvironment : public LibraryEnvironment {
public:
    DeadlineEnvironment() : LibraryEnvironment(0) {}

protected:
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        bool ok = !sineMp3(d, "sine.mp3", 12).empty();
        ok = ok && !sineMp3(d, "long.mp3", 60).empty();
        ok = ok && env->server.start(kFixturePort, d);
        return ok;
    }
    void ready() override { env->ready = true; }
    void dropFixtures() override
    {
        delete env;
        env = nullptr;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new DeadlineEnvironment);

class Deadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        setPlayerConfig();
    }
    void TearDown() override { setPlayerConfig(); }
    // The log is shared by the tests, so a test that counts requests marks its URL with a query of
    // its own and passes that as `part`.
    size_t requestsFor(const std::string& part) const
    {
        size_t n = 0;
        for (const std::string& r : env->server.requests())
            n += r.find(part) != std::string::npos;
        return n;
    }
};

// trickleserver.py in one of its modes; its output tells which requests came and which clients
// hung up.
class Trickle {
public:
    bool start(const std::string& mode)
    {
        port_ = startToolServer(
            proc_,
            [&](int p) {
                return std::vector<std::string>{python(), toolsDir() + "/trickleserver.py", std::to_string(p), mode, "90"};
            },
            kTricklePort, env->dir.path());
        return port_ != 0;
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Output lines that start with `prefix` ("GET /list/", "closed ").
    size_t count(const std::string& prefix) const
    {
        // Read anew on each call, so that waitUntil() can poll for lines the server is still
        // writing.
        const std::string out = readFile(env->dir.file("server-" + std::to_string(port_) + ".out"));
        size_t n = 0;
        // The newline in front ties the prefix to the start of a line. Moving on by one character
        // leaves a newline at the end of a match, as in "GET /list\n", free to begin the next one.
        for (size_t at = 0; (at = out.find("\n" + prefix, at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

private:
    Process proc_;
    int port_ = 0;
};

// One creation on a thread of its own, as in the player's worker, with an abort flag the test owns.
class Opening {
public:
    explicit Opening(const std::string& url) : url_(url), thread_([this] { run(); }) {}
    // An ASSERT can leave the test before finish(). Setting the flag keeps join() from waiting out
    // the creation, and a std::thread destroyed while joinable would end the program. The handle
    // is read after the join because the thread writes it.
    ~Opening()
    {
        abort_ = true;
        if (thread_.joinable())
            thread_.join();
        if (handle_)
            BASS_StreamFree(handle_);
    }
    void abort()
    {
        // The time is taken before the flag is set, so msAfterAbort() covers the library's whole
        // reaction.
        abortedAt_ = Clock::now();
        abort_ = true;
    }
    // Waits up to `timeoutMs` for the call to return. When it does not, it is aborted, so that
    // the test can go on, and the answer is false.
    bool finish(int timeoutMs)
    {
        // Polls only the atomic flag; the plain fields are for use after the join. Call this once,
        // since a second join() would throw.
        const bool returned = waitUntil([&] { return done_.load(); }, timeoutMs, 10);
        if (!returned)
            abort();
        thread_.join();
        return returned;
    }
    bool done() const { return done_; }
    // After finish():
    HSTREAM handle() const { return handle_; }
    int error() const { return error_; }
    long long ms() const { return msBetween(started_, returned_); }
    long long msAfterAbort() const { return msBetween(abortedAt_, returned_); }

private:
    static long long msBetween(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
    }
    void run()
    {
        handle_ = BASS_StreamCreateURLAbortable(url_.c_str(), 0, 0, nullptr, nullptr, &abort_);
        // The error code is kept per thread, so it has to be fetched here; the test's thread would
        // read its own.
        error_ = BASS_ErrorGetCode();
        returned_ = Clock::now();
        // Stored last, so that a thread which sees it true also sees the plain fields written
        // above.
        done_ = true;
    }

    const std::string url_;
    // Taken before thread_ is constructed, so ms() includes the start of the thread.
    const Clock::time_point started_ = Clock::now();
    std::atomic<bool> abort_{false};
    std::atomic<bool> done_{false};
    HSTREAM handle_ = 0;
    int error_ = -1;
    Clock::time_point returned_, abortedAt_;
    std::thread thread_;  // last: starts once the rest is set up
};

// ---------------------------------------------------------------- servers that answer too slowly

struct SlowCase {
    const char* name;
    const char* mode;
    int deadlineMs;
};

class SlowServer : public Deadline, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowServer, fails_with_a_time_out_at_the_creation_deadline)
{
    const SlowCase& c = GetParam();
    Trickle server;
    ASSERT_TRUE(server.start(c.mode));
    Opening opening(server.url("/stream"));
    // The wait is far longer than the deadline so that a late return is still measured by ms()
    // below, without an abort from finish() interfering.
    ASSERT_TRUE(opening.finish(c.deadlineMs + 20000)) << "still opening long after the deadline";
    EXPECT_EQ(opening.handle(), 0u);
    EXPECT_EQ(opening.error(), BASS_ERROR_TIMEOUT);
    // With the next check this puts the return between 2.9 and 9 s for the trickled body, and
    // between 2.9 and 5 s for the trickled headers.
    EXPECT_LT(opening.ms(), c.deadlineMs + 2000) << "the deadline is " << c.deadlineMs << " ms";
    EXPECT_GE(opening.ms(), kTimeoutMs - 100) << "a server that answers gets at least the network time-out";
    // The server may notice the hang-up a little after the call returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return server.count("closed ") == 1; }, 2000)) << "the connection was left open";
}

// A trickling body gets 3000 + 4000 = 7000 ms, the network time-out plus the first probe.
// Trickling headers get the 3000 ms alone, since there is no body to probe yet.
INSTANTIATE_TEST_SUITE_P(Deadline, SlowServer,
                         ::testing::Values(SlowCase{"body_2_bytes_a_second", "body", kTimeoutMs + kFirstProbeMs},
                                           SlowCase{"a_header_line_every_2_s", "headers", kTimeoutMs}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- playlists

TEST_F(Deadline, playlists_of_dead_entries_nested_three_deep_stop_at_the_entry_cap)
{
    Trickle server;
    ASSERT_TRUE(server.start("playlist"));
    // 64 * 64 * 64 dead entries; without a cap they take minutes.
    Opening opening(server.url("/list"));
    ASSERT_TRUE(opening.finish(20000)) << server.count("GET /list/") << " playlists were fetched in 20 s";
    EXPECT_EQ(opening.handle(), 0u);
    EXPECT_EQ(opening.error(), BASS_ERROR_NONET) << "the error of the last entry tried";
    EXPECT_LE(server.count("GET /list/"), size_t(kMaxPlaylistEntries));
    // The newline after /list keeps the nested /list/ requests out of this count: the top playlist
    // is fetched exactly once.
    EXPECT_EQ(server.count("GET /list\n"), 1u);
}

// ---------------------------------------------------------------- abort from another thread

struct AbortCase {
    const char* name;
    const char* mode;
    bool inPlaylist;  // the trickling server is the first entry of a playlist; the second is good
};

class Abort : public Deadline, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(Abort, ends_the_creation_at_once_and_closes_its_connection)
{
    const AbortCase& c = GetParam();
    Trickle server;
    ASSERT_TRUE(server.start(c.mode));
    std::string url = server.url("/stream");
    // The case name in the query makes requests for the good entry recognisable in the shared log,
    // apart from other uses of sine.mp3.
    const std::string good = std::string("/f/sine.mp3?after_abort_") + c.name;
    if (c.inPlaylist) {
        writeFile(env->dir.file("abort.pls"),
                  "[playlist]\nNumberOfEntries=2\nFile1=" + url + "\nFile2=" + env->server.url(good) + "\n");
        url = env->server.url("/f/abort.pls");
    }
    Opening opening(url);
    // Once the server has the request, the library is waiting for its answer, so the abort has to
    // interrupt that wait and not the connecting.
    ASSERT_TRUE(waitUntil([&] { return server.count("GET /stream") == 1; }, 5000)) << "no request came";
    sleepMs(1000);  // well inside the creation, before any deadline
    ASSERT_FALSE(opening.done()) << errorText(opening.error());
    opening.abort();
    // The 10 s leave room for an ignored abort to end in a time-out or an open stream, which the
    // handle and error checks then tell from a real abort.
    ASSERT_TRUE(opening.finish(10000)) << "the abort was ignored";
    EXPECT_EQ(opening.handle(), 0u);
    EXPECT_EQ(opening.error(), BASS_ERROR_ABORTED);
    EXPECT_LT(opening.msAfterAbort(), kAbortWithinMs);
    EXPECT_TRUE(waitUntil([&] { return server.count("closed ") == 1; }, 1000)) << "the connection was left open";
    // Gives a stray request time to arrive before the log is read. This matters for the playlist
    // case; in the other two the good URL is not handed to the library.
    sleepMs(300);
    EXPECT_EQ(requestsFor(good), 0u) << "a playlist entry was tried after the abort";
}

INSTANTIATE_TEST_SUITE_P(Deadline, Abort,
                         ::testing::Values(AbortCase{"body_trickles", "body", false},
                                           AbortCase{"headers_trickle", "headers", false},
                                           AbortCase{"first_playlist_entry_trickles", "body", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Deadline, an_abort_set_before_the_call_returns_at_once_without_connecting)
{
    const std::atomic<bool> abort{true};
    const auto t0 = Clock::now();
    const HSTREAM h = BASS_StreamCreateURLAbortable(env->server.url("/f/sine.mp3?preset_abort").c_str(), 0, 0,
                                                    nullptr, nullptr, &abort);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ABORTED);
    // Far below the 3000 ms network time-out, so the flag has to be looked at before any waiting.
    EXPECT_LT(msSince(t0), 100);
    sleepMs(300);
    EXPECT_EQ(requestsFor("preset_abort"), 0u);
    BASS_StreamFree(h);
}

// ---------------------------------------------------------------- real streams

struct RealCase {
    const char* name;
    std::string target;  // "icecast:MOUNT", "icy" (icyserver.py) or a path of the fixture server
};

class RealStream : public Deadline, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RealStream, opens_with_an_abort_flag_that_stays_false)
{
    const std::string& target = GetParam().target;
    std::string url;
    // Declared outside the branches, so the process object outlives the stream opened from it.
    Process icy;
    // rfind() with position 0 tests for a prefix. "icecast:" has 8 characters, so substr(8) turns
    // "icecast:/test.mp3" into the mount "/test.mp3", which is added to the server's URL.
    if (target.rfind("icecast:", 0) == 0) {
        const std::string ice = icecastUrl();
        ASSERT_FALSE(ice.empty());
        url = ice + target.substr(8);
    } else if (target == "icy") {
        const int port = startToolServer(
            icy,
            [](int p) {
                return std::vector<std::string>{python(), toolsDir() + "/icyserver.py", "--port", std::to_string(p), "--file",
                                                env->dir.file("sine.mp3"), "--max-seconds", "60"};
            },
            kIcyPort, env->dir.path());
        ASSERT_NE(port, 0);
        url = "http://127.0.0.1:" + std::to_string(port) + "/";
    } else {
        url = env->server.url(target);
    }
    const std::atomic<bool> abort{false};
    const HSTREAM h = BASS_StreamCreateURLAbortable(url.c_str(), 0, 0, nullptr, nullptr, &abort);
    ASSERT_NE(h, 0u) << url << ": " << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_GT(info.freq, 0u);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u);
    EXPECT_TRUE(BASS_StreamFree(h));
}

// The last case is the tight one: at 16 kbit/s without a burst the first 8 KB take about 4 s,
// longer than the 3000 ms network time-out. A creation deadline without the extra time for the
// first probe would cut it off.
INSTANTIATE_TEST_SUITE_P(
    Deadline, RealStream,
    ::testing::Values(RealCase{"icecast_mp3", "icecast:/test.mp3"}, RealCase{"icecast_ogg", "icecast:/test.ogg"},
                      RealCase{"icy_server", "icy"},
                      RealCase{"bursts_its_first_8_kb", "/f/long.mp3?loop=1&rate=128&burst=8192"},
                      RealCase{"paced_at_16_kbit_from_the_start", "/f/long.mp3?loop=1&rate=16&burst=0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
