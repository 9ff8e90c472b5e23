// Stream kinds beyond plain HTTP/ICY: live HLS (FFmpeg's HLS demuxer; a live playlist of 2-second
// segments written by ffmpeg and served by the fixture server), Opus and FLAC in Ogg on Icecast
// with a chained-Ogg title change, addresses with blanks or non-ASCII characters, and a SOCKS5
// proxy (socks5server.py) for plain and HLS streams. Sound goes to the PulseAudio null sink of tests/tools/services.sh.
#include "audiotest.h"
#include "hls_reader.h"
#include "ogg_links.h"

#include <cstring>
#include <unistd.h>

using namespace audiotest;

namespace {

constexpr int kFixturePort = 19050;
constexpr int kSocksPort = 19055;

struct Env {
    TempDir dir;
    FixtureServer server;
    bool ready = false;
};
Env* env;

class StreamsEnvironment : public LibraryEnvironment {
public:
    StreamsEnvironment() : LibraryEnvironment(-1, true) {}

protected:
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        bool ok = !sineMp3(d, "sine.mp3", 20).empty();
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
const auto* const registered = ::testing::AddGlobalTestEnvironment(new StreamsEnvironment);

class Streams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        ASSERT_TRUE(pulseAvailable());
        setPlayerConfig();
    }
    void TearDown() override { setPlayerConfig(); }

    size_t requestsFor(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& r : env->server.requests())
            n += r.find(text) != std::string::npos;
        return n;
    }

    // Plays `h` for `ms` while this process's sink input is recorded; checks the 440 Hz tone.
    static void expectTone(HSTREAM h, int ms, const std::string& wav, double freq = 440)
    {
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE)) << errorText(BASS_ErrorGetCode());
        MonitorRecorder rec;
        ASSERT_TRUE(rec.start(wav)) << rec.error();
        sleepMs(ms);
        ASSERT_TRUE(rec.stop());
        const ToneCheck t = toneCheck(wav, freq, ms / 1000.0 - 1.5);
        EXPECT_TRUE(t.ok) << t.output;
    }
};

std::string ffmpeg() { return which("ffmpeg"); }

// ---------------------------------------------------------------- HLS

TEST(HlsChoice, variants_addresses_and_answers_are_recognised)
{
    struct VariantCase {
        std::vector<int64_t> rates;
        int expected;
    } variants[] = {
        {{128000, 320000, 64000}, 1},    // the highest within the limit
        {{500000, 256000, 96000}, 1},    // above the limit is passed over
        {{640000, 500000}, 1},           // all above: the lowest
        {{0, 0}, 0},                     // rates unknown: the first
        {{}, -1},
    };
    for (const VariantCase& c : variants)
        EXPECT_EQ(sa::pickVariant(c.rates, 320000), c.expected) << c.rates.size() << " variants";

    EXPECT_TRUE(sa::looksLikeHlsAddress("http://h/live/stream.m3u8"));
    EXPECT_TRUE(sa::looksLikeHlsAddress("https://h/a.M3U8?token=1"));
    EXPECT_FALSE(sa::looksLikeHlsAddress("http://h/list.m3u"));
    EXPECT_FALSE(sa::looksLikeHlsAddress("http://h/x?u=a.m3u8x"));
    EXPECT_TRUE(sa::looksLikeHlsAnswer("application/vnd.apple.mpegurl; charset=utf-8", ""));
    EXPECT_TRUE(sa::looksLikeHlsAnswer("audio/x-mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"));
    EXPECT_FALSE(sa::looksLikeHlsAnswer("audio/x-mpegurl", "#EXTM3U\n#EXTINF:-1,Radio\nhttp://h/s\n"));
    EXPECT_FALSE(sa::looksLikeHlsAnswer("audio/mpeg", "\xFF\xFB\x90"));
}

TEST_F(Streams, live_hls_plays_the_tone_feeds_the_buffer_and_ends_when_the_playlist_ends)
{
    ASSERT_FALSE(ffmpeg().empty());
    const std::string hls = env->dir.path();
    // 18 s of tone in 2-second segments, written in real time to a live (sliding) playlist;
    // when ffmpeg ends it closes the playlist.
    Process source;
    ASSERT_TRUE(source.start({ffmpeg(), "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=44100", "-t", "18", "-ac", "2", "-c:a", "aac", "-b:a",
                              "96k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "6", "-hls_segment_filename",
                              hls + "/live%d.ts", hls + "/live.m3u8"},
                             hls + "/ffmpeg.out", hls + "/ffmpeg.err"));
    ASSERT_TRUE(waitUntil([&] { return readFile(hls + "/live.m3u8").find("live1.ts") != std::string::npos; }, 15000))
        << readFile(hls + "/ffmpeg.err");

    const HSTREAM h = openUrl(env->server.url("/f/live.m3u8"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_AAC));
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_END), 0u);
    expectTone(h, 4000, env->dir.file("hls.wav"));
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_DOWNLOAD), 30000u) << "the buffer bar's figure";
    EXPECT_GT(BASS_StreamGetFilePosition(h, BASS_FILEPOS_END), 0u);
    EXPECT_GE(requestsFor("/f/live"), 2u);
    EXPECT_EQ(requestsFor("ua=" + std::string(kUserAgent)), env->server.requests().size())
        << "every playlist and segment request carries the player's user agent";

    // The playlist ends with ffmpeg: END follows once everything was played.
    EXPECT_TRUE(syncs.waitCount(BASS_SYNC_END, 1, 30000)) << "no END after the playlist ended";
    EXPECT_EQ(source.wait(5000), 0);
    BASS_StreamFree(h);
}

TEST_F(Streams, a_master_playlist_plays_its_best_variant_up_to_320_kbits)
{
    ASSERT_FALSE(ffmpeg().empty());
    TempDir work;
    const std::string d = env->dir.path();
    // Two finished variants: 880 Hz announced at 500 kbit/s, 440 Hz at 128 kbit/s.
    for (const auto& [name, freq] : {std::pair<std::string, int>{"hi", 880}, {"lo", 440}}) {
        const RunResult r = run({ffmpeg(), "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=" + std::to_string(freq) + ":sample_rate=44100", "-t", "10", "-ac", "2",
                                 "-c:a", "aac", "-b:a", "96k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                 "-hls_segment_filename", d + "/" + name + "%d.ts", d + "/" + name + ".m3u8"},
                                60000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    writeFile(d + "/master.m3u8",
              "#EXTM3U\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=500000,CODECS=\"mp4a.40.2\"\nhi.m3u8\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\nlo.m3u8\n");
    const HSTREAM h = openUrl(env->server.url("/f/master.m3u8"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    expectTone(h, 4000, work.file("master.wav"), 440);
    BASS_StreamFree(h);
}

// A playlist that never ends (a server writing its lines for ever, at full speed or trickling so
// that it never stalls) is cut off at 1 MiB or the network time-out: the first fetch fails with
// the reason, a reload ends the stream (the player then reconnects as after any end) and nothing
// more is fetched, where an uncut one would hang the stream and fill memory.
struct EndlessPlaylistCase {
    const char* name;
    const char* query;  // more fixture options of the playlist
};

class EndlessPlaylist : public Streams, public ::testing::WithParamInterface<EndlessPlaylistCase> {
protected:
    // A live playlist (no end tag) of four 1-second segments of tone.
    static std::string livePlaylist()
    {
        const std::string d = env->dir.path();
        const RunResult r = run({ffmpeg(), "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100", "-t", "4", "-ac", "2", "-c:a", "aac", "-b:a",
                                 "96k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                                 "-hls_segment_filename", d + "/endless%d.ts", d + "/endless_vod.m3u8"},
                                60000);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (int i = 0; i < 4; ++i)
            text += "#EXTINF:1.0,\nendless" + std::to_string(i) + ".ts\n";
        return text;
    }
};

TEST_F(EndlessPlaylist, an_endless_first_playlist_fails_the_open_with_its_reason)
{
    ASSERT_FALSE(ffmpeg().empty());
    writeFile(env->dir.file("first.m3u8"), livePlaylist());
    const size_t segments = requestsFor("REQ /f/endless");
    EXPECT_EQ(openUrl(env->server.url("/f/first.m3u8?loop=1")), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_STREQ(BASS_ErrorGetText(), "the playlist is larger than 1 MiB");
    EXPECT_EQ(requestsFor("REQ /f/endless"), segments) << "no segment of a cut playlist is fetched";
}

TEST_P(EndlessPlaylist, an_endless_reload_ends_the_stream)
{
    ASSERT_FALSE(ffmpeg().empty());
    const std::string name = std::string("reload_") + GetParam().name + ".m3u8";
    writeFile(env->dir.file(name), livePlaylist());
    const std::string target = "/f/" + name + "?loop_from=2" + GetParam().query;
    const HSTREAM h = openUrl(env->server.url(target));
    ASSERT_NE(h, 0u) << BASS_ErrorGetText();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_TRUE(waitUntil([&] { return BASS_StreamGetFilePosition(h, BASS_FILEPOS_CONNECTED) == 0; }, 20000))
        << "the stream hangs in its endless reload";
    sleepMs(1500);
    EXPECT_EQ(requestsFor("REQ " + target + " "), 2u) << "the first fetch and the cut reload, nothing after";
    BASS_StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Caps, EndlessPlaylist,
                         ::testing::Values(EndlessPlaylistCase{"large", ""},
                                           EndlessPlaylistCase{"trickling", "&rate=2&burst=0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Opus and FLAC in Ogg

struct OggCase {
    const char* name;
    const char* codecArgs;  // ffmpeg arguments after -c:a
    DWORD ctype;
};

class OggOnIcecast : public Streams, public ::testing::WithParamInterface<OggCase> {};

TEST_P(OggOnIcecast, plays_and_a_new_link_brings_its_title)
{
    const OggCase& c = GetParam();
    const std::string ice = icecastUrl();
    ASSERT_FALSE(ice.empty());
    TempDir work;
    // A chained stream: 8 s titled "First", then 60 s titled "Second", each a complete Ogg file.
    std::string chained;
    for (const auto& [title, seconds] : {std::pair<std::string, int>{"First", 8}, {"Second", 60}}) {
        std::vector<std::string> args{ffmpeg(), "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=" + std::string(c.ctype == BASS_CTYPE_STREAM_OPUS ? "48000" : "44100"),
                                      "-t", std::to_string(seconds), "-ac", "2", "-c:a"};
        for (const char* p = c.codecArgs; *p;) {
            const char* blank = strchr(p, ' ');
            args.emplace_back(p, blank ? blank - p : strlen(p));
            p = blank ? blank + 1 : p + strlen(p);
        }
        for (const std::string& more : {std::string("-metadata"), "title=" + title + " Song", std::string("-metadata"),
                                        std::string("artist=Test Artist"), std::string("-f"), std::string("ogg"),
                                        work.file(title + ".ogg")})
            args.push_back(more);
        const RunResult r = run(args, 60000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        chained += readFile(work.file(title + ".ogg"));
    }
    writeFile(work.file("chained.ogg"), chained);
    const std::string mount = "/streams-" + std::string(c.name) + "-" + std::to_string(getpid()) + ".ogg";
    Process source;
    ASSERT_TRUE(source.start({python(), toolsDir() + "/oggsource.py", "--url", ice + mount,
                              "--file", work.file("chained.ogg"), "--seconds", "68"},
                             work.file("source.out"), work.file("source.err")));
    ASSERT_TRUE(waitUntil([&] { return readFile(work.file("source.out")).find("STREAMING") != std::string::npos; },
                          15000))
        << readFile(work.file("source.err"));
    sleepMs(500);  // Icecast has the first pages

    const HSTREAM h = openUrl(ice + mount);
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, c.ctype);
    EXPECT_EQ(valueOf(commentMap(tagList(BASS_ChannelGetTags(h, BASS_TAG_OGG))), "title"), "First Song");
    // Neither states a rate in its headers: the probe measures the audio it read.
    float kbps = 0;
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_BITRATE, &kbps)) << errorText(BASS_ErrorGetCode());
    EXPECT_GT(kbps, 16.0f);
    EXPECT_LT(kbps, 1500.0f);
    SyncRecorder syncs;
    ASSERT_NE(syncs.set(h, BASS_SYNC_OGG_CHANGE), 0u);
    expectTone(h, 3000, work.file("ogg.wav"));
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const SyncEvent& e : syncs.events(BASS_SYNC_OGG_CHANGE))
                if (e.text.find("Second Song") != std::string::npos)
                    return true;
            return false;
        },
        30000, 100))
        << "no OGG_CHANGE with the second link's title";
    EXPECT_EQ(valueOf(commentMap(tagList(BASS_ChannelGetTags(h, BASS_TAG_OGG))), "title"), "Second Song");
    BASS_StreamFree(h);
}

// The scanner finds the second link wherever the network splits the bytes, and no link in a
// stream of one link or in bytes that are not Ogg.
TEST(OggLinks, the_second_links_comments_are_found_at_its_first_page_in_any_chunking)
{
    TempDir work;
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = work.file("link" + std::to_string(i) + ".ogg");
        const RunResult r = run({ffmpeg(), "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440",
                                 "-t", "2", "-c:a", i ? "flac" : "libopus", "-metadata", "title=Link " + std::to_string(i),
                                 "-f", "ogg", path},
                                60000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        files[i] = readFile(path);
    }
    for (const std::string& second : {files[0], files[1]}) {
        const std::string chained = files[0] + second;
        for (size_t chunk : {size_t(1), size_t(3), size_t(4096), chained.size()}) {
            sa::OggLinkScanner scanner;
            std::vector<sa::OggLinkComments> found;
            for (size_t at = 0; at < chained.size(); at += chunk)
                scanner.feed(reinterpret_cast<const uint8_t*>(chained.data()) + at, std::min(chunk, chained.size() - at),
                             found);
            ASSERT_EQ(found.size(), 1u) << "chunk " << chunk;
            EXPECT_EQ(found[0].position, files[0].size());
            const auto comments = commentMap(found[0].comments);
            EXPECT_EQ(valueOf(comments, "title"), second == files[0] ? "Link 0" : "Link 1") << "chunk " << chunk;
        }
    }
    std::vector<sa::OggLinkComments> found;
    sa::OggLinkScanner single;
    single.feed(reinterpret_cast<const uint8_t*>(files[0].data()), files[0].size(), found);
    const std::string notOgg = "ID3" + files[0] + files[1];
    sa::OggLinkScanner other;
    other.feed(reinterpret_cast<const uint8_t*>(notOgg.data()), notOgg.size(), found);
    EXPECT_TRUE(found.empty());
    // A comment block that lies about its lengths gives what it holds, and nothing past its end.
    const uint8_t lying[] = {3, 0, 0, 0, 'v', 'e', 'n', 2, 0, 0, 0, 5, 0, 0, 0, 'A', '=', 'x', 'y', 'z', 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(sa::parseVorbisCommentBlock(lying, sizeof lying), std::vector<std::string>{"A=xyz"});
    EXPECT_TRUE(sa::parseVorbisCommentBlock(lying, 6).empty());
}

INSTANTIATE_TEST_SUITE_P(Codecs, OggOnIcecast,
                         ::testing::Values(OggCase{"opus", "libopus -b:a 96k", BASS_CTYPE_STREAM_OPUS},
                                           OggCase{"flac", "flac", BASS_CTYPE_STREAM_FLAC_OGG}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- addresses and proxies

TEST_F(Streams, addresses_with_blanks_or_non_ascii_characters_are_sent_percent_encoded)
{
    const struct {
        const char* file;
        const char* sent;
    } cases[] = {
        {"tone with blanks.mp3", "/f/tone%20with%20blanks.mp3"},
        {"t\xC3\xB6n \xE6\x97\xA5.mp3", "/f/t%C3%B6n%20%E6%97%A5.mp3"},
    };
    for (const auto& c : cases) {
        writeFile(env->dir.file(c.file), readFile(env->dir.file("sine.mp3")));
        const HSTREAM h = openUrl(env->server.url("/f/") + c.file);
        EXPECT_NE(h, 0u) << c.file << ": " << errorText(BASS_ErrorGetCode());
        EXPECT_EQ(requestsFor("REQ " + std::string(c.sent) + " "), 1u) << c.file;
        BASS_StreamFree(h);
    }
    EXPECT_EQ(openUrl("ftp://127.0.0.1/a b.mp3"), 0u) << "still only web addresses";
}

TEST_F(Streams, a_socks5_proxy_carries_the_stream_and_a_wrong_login_fails)
{
    Process proxy;
    const std::string log = env->dir.file("socks.log");
    const int port = startToolServer(
        proxy,
        [&](int p) {
            return std::vector<std::string>{python(), toolsDir() + "/socks5server.py", "--port", std::to_string(p),
                                            "--log", log, "--user", "suser", "--password", "s:pass@1", "--max-seconds", "120"};
        },
        kSocksPort, env->dir.path());
    ASSERT_NE(port, 0);
    const std::string text = "socks5://suser:s:pass@1@127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, text.c_str()));
    const HSTREAM h = openUrl(env->server.url("/f/sine.mp3"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    expectTone(h, 3000, env->dir.file("socks.wav"));
    BASS_StreamFree(h);
    EXPECT_NE(readFile(log).find("CONNECT 127.0.0.1:" + std::to_string(env->server.port()) + " user=suser"),
              std::string::npos)
        << readFile(log);

    // HLS fetches through the same proxy (the playlist is missing here: only the road counts).
    const auto connects = [&] {
        const std::string text = readFile(log);
        size_t n = 0;
        for (size_t at = text.find("CONNECT "); at != std::string::npos; at = text.find("CONNECT ", at + 1))
            ++n;
        return n;
    };
    const size_t before = connects();
    EXPECT_EQ(openUrl(env->server.url("/f/never.m3u8")), 0u);
    EXPECT_EQ(requestsFor("REQ /f/never.m3u8 "), 1u);
    EXPECT_EQ(connects(), before + 1) << readFile(log);

    const std::string wrong = "socks5://suser:nope@127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, wrong.c_str()));
    const auto t0 = Clock::now();
    EXPECT_EQ(openUrl(env->server.url("/f/sine.mp3")), 0u);
    EXPECT_NE(BASS_ErrorGetCode(), 0);
    EXPECT_LT(msSince(t0), 5000) << "a refused login fails at once";
    EXPECT_NE(readFile(log).find("REFUSED user=suser"), std::string::npos) << readFile(log);
}

}  // namespace
