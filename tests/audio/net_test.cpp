// Network streams: ICY and HTTP answers and their headers, in-band titles and their syncs, the
// file positions, the end of a stream, playlists, redirects, the proxy and the connection
// failures. Servers: the tests' own on 127.0.0.1, preferably 19000-19009 (fixtureserver.py,
// icyserver.py, stallserver.py), and the Icecast and tinyproxy services of tests/tools/services.sh.
#include "audiotest.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using namespace audiotest;

namespace {

constexpr int kFixturePort = 19000;
// The Latin-1 test prefers the port after this one, 19002, so that number is taken as well.
constexpr int kIcyPort = 19001;
constexpr int kSilentPort = 19003;
constexpr int kClosedPort = kClosedTestPort;

// Members are destroyed in reverse order, so the server goes before the directory it serves files
// from.
struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

// The hooks depend on each other through env: makeFixtures creates it, ready() dereferences it,
// and dropFixtures deletes it and resets the pointer that Net::SetUp tests.
class NetEnvironment : public LibraryEnvironment {
public:
    NetEnvironment() : LibraryEnvironment(0) {}

protected:
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        // After a failed step the && chain skips the remaining encodings and the server start, and
        // the false result reports it.
        bool ok = !sineMp3(d, "sine.mp3", 12).empty();
        ok = ok && !sineMp3(d, "long.mp3", 60).empty();
        // The 4000 spaces make the page more than 4 kB long, so a reader gets a good amount of
        // data that is not audio. The html_page failure case requests it.
        writeFile(d + "/page.html",
                  "<!DOCTYPE html>\n<html><head><title>Radio</title></head><body><p>Listen live!</p>" +
                      std::string(4000, ' ') + "</body></html>\n");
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
// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new NetEnvironment);

class Net : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        setPlayerConfig();
    }
    // Tests below change the buffer size, playlist following and the time-out. TearDown also runs
    // after a failed ASSERT, so the player's settings are applied again even when a test returns
    // early.
    void TearDown() override { setPlayerConfig(); }
    std::string url(const std::string& pathAndQuery) const { return env->server.url(pathAndQuery); }
    // Requests of the fixture server whose target contains `prefix`.
    size_t requestsFor(const std::string& prefix) const
    {
        // The request list covers the whole life of the server, not one test, so callers put a
        // marker of their own in the query, such as via=goodproxy.
        size_t n = 0;
        for (const std::string& r : env->server.requests())
            n += r.find(prefix) != std::string::npos;
        return n;
    }
};

// Extracts the title from in-band metadata. It ends at the first quote followed by a semicolon, so
// StreamTitle='Don't Stop'; gives Don't Stop. Text without the marker comes back in angle
// brackets, which keeps it visible in failure messages and unlike a real title.
std::string title(const SyncEvent& e)
{
    const size_t b = e.text.find("StreamTitle='");
    if (b == std::string::npos)
        return "<" + e.text + ">";
    // 13 is the length of StreamTitle=' including the quote.
    const size_t s = b + 13;
    // If the closing quote and semicolon are missing, the rest of the text is taken as the title.
    const size_t end = e.text.find("';", s);
    return e.text.substr(s, end == std::string::npos ? std::string::npos : end - s);
}

// Brackets around each title make order and repeats comparable as one string: A followed by B
// reads [A][B].
std::string titles(const std::vector<SyncEvent>& evs)
{
    std::string s;
    for (const SyncEvent& e : evs)
        s += "[" + title(e) + "]";
    return s;
}

long long msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// ---------------------------------------------------------------- ICY server of our own

TEST_F(Net, icy_answer_headers_land_in_the_icy_tag_and_titles_follow_the_stream)
{
    Process icyServer;
    // The command line is built by a function because the port is only settled when the server
    // starts. The return value is the port to use, with 0 for failure, so the URL below is made
    // from it and not from kIcyPort.
    const int port = startToolServer(
        icyServer,
        [](int p) {
            return std::vector<std::string>{python(), toolsDir() + "/icyserver.py", "--port", std::to_string(p), "--file",
                                            env->dir.file("sine.mp3"), "--max-seconds", "60", "--title-every", "2",
                                            "--titles", "Artist One - Song One|Artist Two - Song Two"};
        },
        kIcyPort, env->dir.path());
    ASSERT_NE(port, 0);
    const HSTREAM h = openUrl("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_NE(h, 0u) << "\"ICY 200 OK\" must be accepted; " << errorText(BASS_ErrorGetCode());

    const auto icyLines = tagList(BASS_ChannelGetTags(h, BASS_TAG_ICY));
    const auto icy = headerMap(icyLines);
    EXPECT_EQ(valueOf(icy, "icy-name"), "Local ICY Test") << joinLines(icyLines);
    EXPECT_EQ(valueOf(icy, "icy-genre"), "Test Genre");
    EXPECT_EQ(valueOf(icy, "icy-url"), "http://icy.example/");
    EXPECT_EQ(valueOf(icy, "icy-br"), "128");
    EXPECT_EQ(valueOf(icy, "icy-metaint"), "8192");
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_HTTP), nullptr) << "an ICY answer has no HTTP tag";

    // The request asked for in-band titles with the player's agent.
    const std::string reqs = readFile(env->dir.file("server-" + std::to_string(port) + ".err"));
    // The log file carries the number of the port in use, and the request line is in it by now
    // because the stream has already been opened.
    EXPECT_NE(reqs.find("icy-metadata=1 ua=Sonetra player 2.0.4"), std::string::npos) << reqs;

    SyncRecorder syncs;
    // Set before playback starts, so that a title reached early in the sound is recorded too.
    ASSERT_NE(syncs.set(h, BASS_SYNC_META), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // Titles alternate every 2 s (a full block on change, a zero length byte otherwise).
    ASSERT_TRUE(waitUntil(
        [&] {
            // Waiting for the second title shows that changes are followed; the first alone could
            // have come from opening the stream.
            for (const SyncEvent& e : syncs.events(BASS_SYNC_META))
                if (title(e) == "Artist Two - Song Two")
                    return true;
            return false;
        },
        12000))
        << "titles seen: " << titles(syncs.events(BASS_SYNC_META));
    for (const SyncEvent& e : syncs.events(BASS_SYNC_META))
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "BASS_SYNC_META ran on the caller's thread";
    const char* meta = BASS_ChannelGetTags(h, BASS_TAG_META);
    ASSERT_NE(meta, nullptr);
    // rfind with position 0 only matches at the very start, so the tag must begin with
    // StreamTitle=' and not merely contain it.
    EXPECT_EQ(std::string(meta).rfind("StreamTitle='", 0), 0u) << meta;
    BASS_StreamFree(h);
}

TEST_F(Net, a_latin1_title_reaches_the_meta_tag_unmangled)
{
    Process icyServer;
    const int port = startToolServer(
        icyServer,
        [](int p) {
            // The titles are separated by | on the command line, and the server is told to send
            // them as Latin-1, where each accented letter is a single byte.
            return std::vector<std::string>{python(), toolsDir() + "/icyserver.py", "--port", std::to_string(p), "--file",
                                            env->dir.file("sine.mp3"), "--max-seconds", "60", "--title-every", "1.5",
                                            "--encoding", "latin-1", "--titles", "Plain Start|Caf\u00e9 - \u00dcber"};
        },
        kIcyPort + 1, env->dir.path());
    ASSERT_NE(port, 0);
    const HSTREAM h = openUrl("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_META), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // Looks only for the ASCII part "Caf", because the letter after it may arrive as one Latin-1
    // byte or as two UTF-8 bytes. An empty string means the title has not been seen yet.
    auto seen = [&] {
        for (const SyncEvent& e : syncs.events(BASS_SYNC_META))
            if (e.text.find("Caf") != std::string::npos)
                return e.text;
        return std::string();
    };
    ASSERT_TRUE(waitUntil([&] { return !seen().empty(); }, 10000)) << "titles seen: " << titles(syncs.events(BASS_SYNC_META));
    // The bytes as sent, or the same text converted to UTF-8; nothing cut, dropped or replaced.
    const std::string raw = "StreamTitle='Caf\xe9 - \xdc" "ber';", utf8 = "StreamTitle='Caf\xc3\xa9 - \xc3\x9c" "ber';";
    // Copied once, so both searches examine the same event even if another sync arrives meanwhile.
    const std::string text = seen();
    EXPECT_TRUE(text.find(raw) != std::string::npos || text.find(utf8) != std::string::npos) << text;
    BASS_StreamFree(h);
}

TEST_F(Net, meta_sync_fires_once_per_new_title_when_its_audio_is_reached_and_end_follows_the_close)
{
    // Unpaced: the whole stream (9 blocks of 8192 bytes, 4.6 s of audio) is in the buffer at once,
    // title A at byte 8192, B at 5 * 8192 (2.6 s in), repeated blocks in between; then the
    // server closes.
    const HSTREAM h = openUrl(url("/f/long.mp3?status=icy&br=128&metaint=8192&titles=A|A|A|A|B|B|B|B&after=close"),
                              BASS_STREAM_AUTOFREE);
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_META), 0u);
    ASSERT_NE(syncs.set(h, BASS_SYNC_END), 0u);
    // Playback starts only after the server has closed. Everything that follows therefore comes
    // from the buffer, and a closed connection is shown not to count as the end of the stream.
    ASSERT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0; }, 5000))
        << "_CONNECTED must drop to 0 once the server closed";
    EXPECT_EQ(syncs.count(BASS_SYNC_END), 0u) << "nothing was decoded yet: no end";

    // Taken before the play call, so start-up time only lengthens the measured intervals. The
    // lower limits, 3000 ms for 4.6 s of sound and 1200 ms for a title 2.6 s in, leave room for
    // decoding ahead of the speaker.
    const auto played = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(syncs.waitCount(BASS_SYNC_END, 1, 15000)) << "no BASS_SYNC_END after the close";
    const SyncEvent end = syncs.events(BASS_SYNC_END).front();
    EXPECT_NE(end.thread, std::this_thread::get_id());
    EXPECT_GE(msBetween(played, end.when), 3000) << "the end came before the buffered audio was played";

    const auto metas = syncs.events(BASS_SYNC_META);
    ASSERT_GE(metas.size(), 1u);
    const std::string seen = titles(metas);
    // Title A lies at byte 8192, only half a second in, so a run that reports just B is accepted
    // too. A repeat such as [A][A][B] is not.
    EXPECT_TRUE(seen == "[A][B]" || seen == "[B]") << "one sync per new title, none for repeats; saw " << seen;
    const SyncEvent& b = metas.back();
    EXPECT_EQ(title(b), "B");
    EXPECT_NE(b.thread, std::this_thread::get_id());
    EXPECT_GE(msBetween(played, b.when), 1200) << "title B fired before its audio (2.6 s in) was reached";

    // Automatically freed after its end: the handle is gone.
    sleepMs(500);
    // The pause before this gives a wrongly repeated end sync time to show up.
    EXPECT_EQ(syncs.count(BASS_SYNC_END), 1u) << "BASS_SYNC_END fires once";
    BASS_CHANNELINFO info{};
    // BASS_STREAM_AUTOFREE released the stream at its end, so this test does not free it. Each
    // error code is read right after its call, because the next library call replaces it.
    EXPECT_FALSE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// endBytes is the bit rate in bytes per second times the buffer length: 128 kbit/s is 16000
// bytes/s, and 5000 ms of it are 80000 bytes. At 64 kbit/s and 2000 ms it is 8000 * 2 = 16000.
struct BufferCase {
    const char* name;
    const char* query;  // the stream's answer
    DWORD bufferMs;
    QWORD endBytes;
};

// Net already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class BufferSize : public Net, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferSize, end_is_the_buffer_size_and_download_keeps_growing)
{
    const BufferCase& c = GetParam();
    // Set before the stream is opened, so the size under test is in force when its buffer is
    // created.
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, c.bufferMs);
    const HSTREAM h = openUrl(url(std::string("/f/long.mp3?loop=1&rate=128&burst=8192&") + c.query));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    const QWORD end = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    // Two per cent tolerance: 1600 bytes either way for a buffer of 80000.
    EXPECT_NEAR(double(end), double(c.endBytes), double(c.endBytes) * 0.02) << "_END";
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u);
    const QWORD d1 = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    sleepMs(1500);
    const QWORD d2 = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    // At 16 kB/s the 1.5 s pause brings about 24000 bytes. Asking for more than 16000 leaves half
    // a second for scheduling and for the server's pacing.
    EXPECT_GT(d2, d1 + 16000) << "_DOWNLOAD must keep growing while the server sends 16 kB/s";
    EXPECT_LE(BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER), end);
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT), 0u);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u);
    BASS_StreamFree(h);
}

// In the br=64 case the announced rate decides the size, although the file is the same one.
// Without the header the rate has to come from the codec, and the expected 80000 bytes correspond
// to 128 kbit/s. The case names become test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Net, BufferSize,
                         ::testing::Values(BufferCase{"icy_br_128_5000ms", "br=128", 5000, 80000},
                                           BufferCase{"icy_br_64_2000ms", "br=64", 2000, 16000},
                                           BufferCase{"codec_rate_without_icy_br", "", 5000, 80000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Net, a_full_buffer_holds_the_download_back_and_nothing_is_dropped)
{
    // 960 kB offered as fast as the socket takes it, nothing played: the download stops near the
    // buffer's size (80 kB) instead of reading the whole file.
    const HSTREAM h = openUrl(url("/f/long.mp3"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    const QWORD end = BASS_StreamGetFilePosition(h, BASS_FILEPOS_END);
    sleepMs(1500);
    const QWORD d1 = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    // With an 80000 byte buffer the download must lie between 72000 and 342144 bytes. The upper
    // limit is loose, yet far below the 960 kB on offer, so a reader that ignores a full buffer is
    // still caught.
    EXPECT_GE(d1, end * 9 / 10) << "the buffer should have filled";
    EXPECT_LE(d1, end + 256 * 1024) << "the download ran far past a full buffer";
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u) << "held back, not ended";

    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    sleepMs(1500);
    // The three positions are read one after another while the stream is running, so they do not
    // describe the same instant. The tolerance of 32768 bytes, about 2 s of this sound, covers
    // that.
    const QWORD d2 = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    const QWORD cur = BASS_StreamGetFilePosition(h, BASS_FILEPOS_CURRENT);
    const QWORD buf = BASS_StreamGetFilePosition(h, BASS_FILEPOS_BUFFER);
    EXPECT_GT(d2, d1) << "playing frees room, the download goes on";
    EXPECT_GT(cur, 0u);
    // Every byte downloaded is either consumed or still waiting.
    EXPECT_NEAR(double(d2), double(cur + buf), 32768.0) << "download " << d2 << " current " << cur << " buffer " << buf;
    BASS_StreamFree(h);
}

TEST_F(Net, connected_drops_to_zero_when_the_server_closes_mid_stream)
{
    // Sent at playing speed after a first burst of 16000 bytes, one second of sound, so the close
    // comes while the stream is still being played.
    const HSTREAM h = openUrl(url("/f/long.mp3?status=icy&br=128&rate=128&burst=16000&close=2.5"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_END), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED), 1u);
    // The clock starts only after opening and starting playback, which use up part of the 2.5 s.
    // The lower limit is therefore 1500 ms and not the full time.
    const auto t0 = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0; }, 8000))
        << "_CONNECTED still 1 after the server closed";
    EXPECT_GE(msSince(t0), 1500) << "_CONNECTED dropped before the server closed";
    // Read once the connection is reported closed, then compared after 300 ms: the count must be
    // final by the time CONNECTED is 0.
    const QWORD downloaded = BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD);
    sleepMs(300);
    EXPECT_EQ(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), downloaded) << "nothing comes after the close";
    // The end sync follows later than the close, because the sound still in the buffer is played
    // first.
    ASSERT_TRUE(syncs.waitCount(BASS_SYNC_END, 1, 8000));
    sleepMs(300);
    EXPECT_EQ(syncs.count(BASS_SYNC_END), 1u);
    // Without automatic freeing the handle stays valid after its end.
    BASS_CHANNELINFO info{};
    EXPECT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_TRUE(BASS_StreamFree(h));
}

// ---------------------------------------------------------------- Icecast (services.sh)

std::string curlAdmin(const std::string& ice, const std::string& query)
{
    // curl's limit of 10 s is shorter than the 15 s given to run, so a silent server ends with an
    // explanation from curl.
    const RunResult r = run({"curl", "-sS", "--max-time", "10", "-u", "admin:adminpass", ice + "/admin/metadata?" + query}, 15000);
    return r.out + r.err;
}

// Icecast keeps running between test runs and may still hold the title of the last one. A random
// number makes it unlikely that such a leftover is taken for the change made now.
std::string uniqueTitle(const char* prefix)
{
    std::random_device rd;
    return std::string(prefix) + " " + std::to_string(rd() % 100000);
}

TEST_F(Net, icecast_http_headers_land_in_the_http_tag_and_an_admin_title_change_fires_one_sync)
{
    const std::string ice = icecastUrl();
    ASSERT_FALSE(ice.empty());
    const HSTREAM h = openUrl(ice + "/test.mp3");
    ASSERT_NE(h, 0u) << "Icecast /test.mp3: " << errorText(BASS_ErrorGetCode());
    const auto lines = tagList(BASS_ChannelGetTags(h, BASS_TAG_HTTP));
    const auto http = headerMap(lines);
    ASSERT_FALSE(lines.empty()) << "no BASS_TAG_HTTP";
    EXPECT_EQ(valueOf(http, "icy-name"), "Test Radio") << joinLines(lines);
    EXPECT_EQ(valueOf(http, "icy-genre"), "Testing");
    EXPECT_EQ(valueOf(http, "icy-url"), "http://radio.example/");
    EXPECT_EQ(valueOf(http, "content-type"), "audio/mpeg");
    EXPECT_TRUE(http.count("icy-metaint")) << "the request must ask for in-band titles (Icy-MetaData: 1)";
    EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_ICY), nullptr) << "an HTTP answer has no ICY tag";

    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_META), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    sleepMs(500);
    const std::string song = uniqueTitle("Sonetra Test -");
    std::string enc = song;
    // Percent-encodes the spaces one at a time. The loop ends because %20 contains no space.
    // Letters, digits and the hyphen in this title need no encoding.
    for (size_t p; (p = enc.find(' ')) != std::string::npos;)
        enc.replace(p, 1, "%20");
    const std::string answer = curlAdmin(ice, "mount=/test.mp3&mode=updinfo&song=" + enc);
    ASSERT_NE(answer.find("Metadata update successful"), std::string::npos) << answer;

    // Counts only syncs carrying exactly the new title, since the mount's earlier title may fire
    // one of its own.
    auto hits = [&] {
        size_t n = 0;
        for (const SyncEvent& e : syncs.events(BASS_SYNC_META))
            n += title(e) == song;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return hits() >= 1; }, 20000)) << "titles seen: " << titles(syncs.events(BASS_SYNC_META));
    // The title stays: no further syncs for it (the fixture-server test above covers a server that
    // repeats the title in full in every block).
    sleepMs(3000);
    EXPECT_EQ(hits(), 1u) << "titles seen: " << titles(syncs.events(BASS_SYNC_META));
    for (const SyncEvent& e : syncs.events(BASS_SYNC_META))
        EXPECT_NE(e.thread, std::this_thread::get_id());
    const char* meta = BASS_ChannelGetTags(h, BASS_TAG_META);
    ASSERT_NE(meta, nullptr);
    // Matches the whole field with its quotes, so a title that was cut short or extended fails.
    EXPECT_NE(std::string(meta).find("StreamTitle='" + song + "';"), std::string::npos) << meta;
    BASS_StreamFree(h);
}

TEST_F(Net, icecast_ogg_mount_title_change_fires_ogg_change_with_the_new_comments)
{
    const std::string ice = icecastUrl();
    ASSERT_FALSE(ice.empty());
    const HSTREAM h = openUrl(ice + "/test.ogg");
    ASSERT_NE(h, 0u) << "Icecast /test.ogg: " << errorText(BASS_ErrorGetCode());
    // Comments are already present before playback, so the test has to wait for a sync and cannot
    // take the mere presence of this tag as proof of a change.
    EXPECT_NE(BASS_ChannelGetTags(h, BASS_TAG_OGG), nullptr) << "the first link's comments";
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_OGG_CHANGE), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    sleepMs(500);
    const std::string t = uniqueTitle("Ogg");
    // t looks like "Ogg 12345": characters 0 to 2 are the word, character 3 is the space, and the
    // number starts at 4. The space is replaced by %20 for the URL.
    const std::string answer = curlAdmin(ice, "mount=/test.ogg&mode=updinfo&artist=Ogg%20Artist&title=" +
                                                  t.substr(0, 3) + "%20" + t.substr(4));
    ASSERT_NE(answer.find("Metadata update successful"), std::string::npos) << answer;
    // Icecast's burst puts the new link up to ~20 s of audio behind a listener that connected
    // long after the source started; the change fires when the decoder reaches it.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const SyncEvent& e : syncs.events(BASS_SYNC_OGG_CHANGE))
                if (e.text.find(t) != std::string::npos)
                    return true;
            return false;
        },
        40000, 100))
        << "no BASS_SYNC_OGG_CHANGE with the new title";
    // Read after the sync has fired, when the tag must already hold the new link's comments and no
    // longer those seen at opening.
    const auto now = commentMap(tagList(BASS_ChannelGetTags(h, BASS_TAG_OGG)));
    EXPECT_EQ(valueOf(now, "title"), t);
    EXPECT_EQ(valueOf(now, "artist"), "Ogg Artist");
    BASS_StreamFree(h);
}

// ---------------------------------------------------------------- playlists and redirects

struct PlaylistCase {
    const char* name;
    const char* file;
    const char* text;  // %1$s: the fixture server's address
};

class Playlist : public Net, public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(Playlist, entries_are_tried_in_order_until_one_plays)
{
    const PlaylistCase& c = GetParam();
    char text[2048];
    const std::string base = "http://127.0.0.1:" + std::to_string(env->server.port());
    std::snprintf(text, sizeof text, c.text, base.c_str(), kClosedPort);
    // Written while the server is already running, which works because it serves this directory's
    // files on request.
    writeFile(env->dir.file(c.file), text);
    // The first entry relies on nobody listening there; a stray program on that port could answer
    // in its place.
    ASSERT_TRUE(tcpPortFree(kClosedPort));

    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    const HSTREAM plain = openUrl(url(std::string("/f/") + c.file));
    EXPECT_EQ(plain, 0u) << "with playlist following off a playlist is no audio";
    if (!plain) {
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
    BASS_StreamFree(plain);

    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    const HSTREAM h = openUrl(url(std::string("/f/") + c.file));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    const auto reqs = env->server.requests();
    // The list's size stands for "not found", as no index can reach it. An entry that was never
    // requested thus fails the EXPECT_LT checks below.
    size_t dead = reqs.size(), good = reqs.size();
    for (size_t i = 0; i < reqs.size(); ++i) {
        // The case name in the query separates the pls run from the m3u run, whose requests are in
        // the same list. The closed-port entry never reaches this server, so it cannot be looked
        // for here.
        if (reqs[i].find(std::string("/status/404?") + c.name) != std::string::npos)
            dead = i;
        if (reqs[i].find(std::string("/f/sine.mp3?") + c.name) != std::string::npos)
            good = i;
    }
    EXPECT_LT(dead, reqs.size()) << "the 404 entry was not tried";
    EXPECT_LT(good, reqs.size()) << "the good entry was not opened";
    EXPECT_LT(dead, good) << "entries are tried in their order";
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    // The fixture's sample rate shows that a decoder is running on the last entry's sound and not
    // only that some handle was returned.
    EXPECT_EQ(info.freq, 44100u);
    BASS_StreamFree(h);
}

// The two lists differ in line ends as well: CRLF in the pls, plain LF in the m3u, which also has
// an empty line and comment lines to be skipped.
INSTANTIATE_TEST_SUITE_P(Net, Playlist,
                         ::testing::Values(PlaylistCase{"pls", "list.pls",
                                                        "[playlist]\r\nNumberOfEntries=3\r\n"
                                                        "File1=http://127.0.0.1:%2$d/\r\nTitle1=Closed\r\nLength1=-1\r\n"
                                                        "File2=%1$s/status/404?pls\r\nTitle2=Gone\r\nLength2=-1\r\n"
                                                        "File3=%1$s/f/sine.mp3?pls\r\nTitle3=Good\r\nLength3=-1\r\n"
                                                        "Version=2\r\n"},
                                           PlaylistCase{"m3u", "list.m3u",
                                                        "#EXTM3U\n#EXTINF:-1,Closed\nhttp://127.0.0.1:%2$d/\n"
                                                        "\n#EXTINF:-1,Gone\n%1$s/status/404?m3u\n"
                                                        "#EXTINF:-1,Good\n%1$s/f/sine.mp3?m3u\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Net, a_playlist_of_dead_entries_or_of_itself_fails_with_an_error)
{
    writeFile(env->dir.file("dead.pls"), "[playlist]\nNumberOfEntries=2\nFile1=" + url("/status/404") +
                                             "\nFile2=http://127.0.0.1:" + std::to_string(kClosedPort) + "/\n");
    // The list names itself twice, so following it without a limit would double the number of
    // opens at each level and never finish.
    writeFile(env->dir.file("self.m3u"), url("/f/self.m3u") + "\n" + url("/f/self.m3u") + "\n");
    for (const char* f : {"/f/dead.pls", "/f/self.m3u"}) {
        const auto t0 = Clock::now();
        const HSTREAM h = openUrl(url(f));
        EXPECT_EQ(h, 0u) << f;
        EXPECT_NE(BASS_ErrorGetCode(), BASS_OK) << f;
        // The bound catches endless recursion and also long waiting on dead entries, for which an
        // error code alone would say nothing.
        EXPECT_LT(msSince(t0), 15000) << f;
        BASS_StreamFree(h);
    }
}

// Parameters are built before the fixture server has started, so an absolute target carries the
// word PORT, which the test replaces with the real number.
struct RedirectCase {
    const char* name;
    std::string target;
};

class Redirect : public Net, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirect, is_followed_to_the_stream)
{
    std::string target = GetParam().target;
    if (target.find("PORT") != std::string::npos)
        target.replace(target.find("PORT"), 4, std::to_string(env->server.port()));
    const HSTREAM h = openUrl(url(target));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    BASS_StreamFree(h);
}

// Each further hop is encoded once more, so a slash becomes %2F, then %252F, then %25252F. Every
// redirect undoes one layer, and the last one points at the file.
INSTANTIATE_TEST_SUITE_P(
    Net, Redirect,
    ::testing::Values(RedirectCase{"absolute", "/redirect?to=http%3A%2F%2F127.0.0.1%3APORT%2Ff%2Fsine.mp3"},
                      RedirectCase{"relative", "/redirect?to=%2Ff%2Fsine.mp3"},
                      RedirectCase{"three_in_a_row", "/redirect?to=%2Fredirect%3Fto%3D%252Fredirect%253Fto%253D%25252Ff%25252Fsine.mp3"},
                      RedirectCase{"to_an_icy_answer", "/redirect?to=%2Ff%2Fsine.mp3%3Fstatus%3Dicy"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- proxy (services.sh: tinyproxy)

TEST_F(Net, proxy_with_user_and_password_carries_the_stream_and_a_wrong_password_fails_fast)
{
    // The code below relies on the form user:password@host:port and cuts it at the first colon and
    // at the @.
    const std::string proxy = proxyText();
    ASSERT_FALSE(proxy.empty());
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, proxy.c_str())) << errorText(BASS_ErrorGetCode());
    const HSTREAM h = openUrl(url("/f/sine.mp3?via=goodproxy&status=icy&metaint=8192&titles=Proxied"));
    // Prints only what follows the @, which keeps the user name and password out of the test
    // output.
    ASSERT_NE(h, 0u) << "through " << proxy.substr(proxy.find('@') + 1) << ": " << errorText(BASS_ErrorGetCode());
    EXPECT_GE(requestsFor("/f/sine.mp3?via=goodproxy"), 1u) << "the request did not reach the server";
    const auto icy = headerMap(tagList(BASS_ChannelGetTags(h, BASS_TAG_ICY)));
    EXPECT_EQ(valueOf(icy, "icy-name"), "Fixture Radio") << "ICY answer through the proxy";
    BASS_StreamFree(h);

    // The same proxy with a wrong password: the proxy refuses (401/407), the server sees nothing.
    const std::string hostPort = proxy.substr(proxy.find('@') + 1);
    const std::string user = proxy.substr(0, proxy.find(':'));
    // Three ways to be refused: a wrong password, a user without a password, and no credentials at
    // all.
    for (const std::string& bad : {user + ":wrong-password@" + hostPort, user + "@" + hostPort, hostPort}) {
        ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, bad.c_str()));
        const auto t0 = Clock::now();
        const HSTREAM b = openUrl(url("/f/sine.mp3?via=badproxy"));
        EXPECT_EQ(b, 0u) << "opened through a proxy that refused the credentials";
        // Read directly after the open, before another library call can replace it.
        const int err = BASS_ErrorGetCode();
        EXPECT_NE(err, BASS_OK);
        EXPECT_NE(err, BASS_ERROR_TIMEOUT) << "a refusal is an answer, not a time-out";
        EXPECT_LT(msSince(t0), 3000) << "a refusing proxy must not be waited on";
        BASS_StreamFree(b);
    }
    // None of the three attempts may appear at the server. This also shows that the library does
    // not quietly go around a refusing proxy and connect directly.
    EXPECT_EQ(requestsFor("/f/sine.mp3?via=badproxy"), 0u);

    // No proxy again: straight to the server.
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr));
    const HSTREAM d = openUrl(url("/f/sine.mp3?via=direct"));
    EXPECT_NE(d, 0u) << errorText(BASS_ErrorGetCode());
    BASS_StreamFree(d);

    // It was our tinyproxy that carried the stream, not some other program on that port.
    const char* tpLogPath = std::getenv("SONETRA_PROXY_LOG");
    // Must be an ASSERT: building a string from a null pointer for readFile would be undefined
    // behaviour.
    ASSERT_NE(tpLogPath, nullptr) << "SONETRA_PROXY_LOG is not set: source the env file of tests/tools/services.sh";
    EXPECT_NE(readFile(tpLogPath).find("/f/sine.mp3?via=goodproxy"), std::string::npos)
        << "the request is not in our tinyproxy's log " << tpLogPath;
}

// ---------------------------------------------------------------- failures

struct FailureCase {
    const char* name;
    std::string target;  // a path of the fixture server, "silent" for a server that never answers, or a URL
    int error;
};

class Failure : public Net, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, gives_its_error_code_within_the_time_out)
{
    const FailureCase& c = GetParam();
    // Declared outside the if block, so the object still exists while the library is waiting for
    // the server's answer.
    Process silent;
    std::string target = c.target;
    if (target == "silent") {
        const int port = startToolServer(
            silent,
            [](int p) {
                return std::vector<std::string>{python(), toolsDir() + "/stallserver.py", std::to_string(p), "silent", "30"};
            },
            kSilentPort, env->dir.path());
        ASSERT_NE(port, 0);
        target = "http://127.0.0.1:" + std::to_string(port) + "/";
    } else if (target[0] == '/') {
        target = url(target);
    }
    // The unknown host expects the same error but names no port, so the check is limited to
    // targets containing the closed port's number.
    if (c.error == BASS_ERROR_NONET && target.find(std::to_string(kClosedPort)) != std::string::npos) {
        ASSERT_TRUE(tcpPortFree(kClosedPort));
    }
    // Set after SetUp has applied the player's settings, so this shorter time-out is the one the
    // open uses.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 2000);
    const auto t0 = Clock::now();
    const HSTREAM h = openUrl(target);
    // Time and error code are both taken before anything else runs: checks would add to the time,
    // and another library call could overwrite the code.
    const long long ms = msSince(t0);
    const int err = BASS_ErrorGetCode();
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(err, c.error);
    // Every kind of failure has to finish within 4500 ms, the time-out plus 2500 ms of slack. Only
    // the silent server must also wait at least 1500 ms, since the other cases may fail at once.
    EXPECT_LT(ms, 2000 + 2500) << "the time-out is 2000 ms";
    if (c.error == BASS_ERROR_TIMEOUT) {
        EXPECT_GE(ms, 1500) << "gave up before the time-out";
    }
    BASS_StreamFree(h);
}

// An HTTP error status is reported as FILEOPEN, while a page that is delivered but holds no audio
// gives FILEFORM. The .invalid domain is reserved and never resolves, so that case needs no
// network.
INSTANTIATE_TEST_SUITE_P(Net, Failure,
                         ::testing::Values(FailureCase{"refused_port", "http://127.0.0.1:19099/", BASS_ERROR_NONET},
                                           FailureCase{"http_404", "/status/404", BASS_ERROR_FILEOPEN},
                                           FailureCase{"http_500", "/status/500", BASS_ERROR_FILEOPEN},
                                           FailureCase{"server_never_answers", "silent", BASS_ERROR_TIMEOUT},
                                           FailureCase{"html_page", "/f/page.html", BASS_ERROR_FILEFORM},
                                           FailureCase{"no_such_host", "http://sonetra.invalid/", BASS_ERROR_NONET}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
