// What a station's server can make the library fetch: a body that FFmpeg would read as a DASH
// manifest, an HLS playlist or a concat script (each naming a canary server), HLS over https
// with a certificate of an authority the library does not know (and with that authority
// configured), a redirect from https to http, an $http_proxy the user did not configure, and a
// proxy login with a "/" in it. Streams open on the no-sound device; fixture servers on
// 127.0.0.1 from port 19080 on, the certificates are made by openssl at the start; the HTTP
// proxy is the tinyproxy of tests/tools/services.sh.
#include "audiotest.h"
#include "probe.h"

#include <cstdlib>

using namespace audiotest;

namespace {

constexpr int kPort = 19080;
constexpr int kCanaryPort = 19083;
constexpr int kTlsPort = 19085;
constexpr int kProxyPort = 19088;

// The request logs last as long as this object, across the tests, so a test compares counts before
// and after or looks for a path that others do not ask for. Members are destroyed in reverse
// order, so the servers go before the directory they serve.
struct Env {
    TempDir dir;
    FixtureServer server;
    FixtureServer canary;
    FixtureServer tls;
    bool ready = false;
};
Env* env;

// Creates a self-signed authority, then a server key with a signing request, then signs that
// request. The order matters, since the third step reads files of the first two. Clients match a
// numeric host against an IP entry in subjectAltName, not the CN, and "x509 -req" takes that entry
// from san.cnf. -nodes leaves the keys without a passphrase, so nothing prompts for one.
bool makeAuthorityAndServerCertificate(const std::string& d)
{
    writeFile(d + "/san.cnf", "subjectAltName=IP:127.0.0.1\n");
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj", "/CN=Sonetra Test Authority"},
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
         "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/san.cnf"},
    };
    for (const auto& step : steps) {
        const RunResult r = run(step, 30000);
        if (r.exitCode != 0) {
            ADD_FAILURE() << "openssl " << step[1] << ": " << r.err;
            return false;
        }
    }
    writeFile(d + "/server-bundle.pem", readFile(d + "/server.pem") + readFile(d + "/server.key"));
    return true;
}

// A finished HLS stream of 6 s of AAC in 2-second MPEG-TS segments, live.m3u8 with live0.ts...,
// and the same encrypted with AES-128 (enc.m3u8, key at `keyUrl`).
bool makeHls(const std::string& d, const std::string& keyUrl)
{
    writeFile(d + "/enc.key", std::string("0123456789abcdef"));
    // The first line is the URI that ffmpeg writes into the playlist for clients, the second the
    // local file from which ffmpeg itself reads the key. Both have to lead to the same bytes, or
    // clients could not decrypt.
    writeFile(d + "/enc.keyinfo", keyUrl + "\n" + d + "/enc.key\n");
    for (const auto& [name, extra] : {std::pair<std::string, std::vector<std::string>>{"live", {}},
                                      {"enc", {"-hls_key_info_file", d + "/enc.keyinfo"}}}) {
        // ffmpeg replaces %d with the segment number: live0.ts, live1.ts and so on. The vod type
        // keeps every segment in the playlist and closes it with an end marker, so a client need
        // not reload it.
        std::vector<std::string> args{"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=44100", "-t", "6", "-ac", "2", "-c:a", "aac",
                                      "-b:a", "96k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                      "-hls_segment_filename", d + "/" + name + "%d.ts"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(d + "/" + name + ".m3u8");
        const RunResult r = run(args, 60000);
        if (r.exitCode != 0) {
            ADD_FAILURE() << "ffmpeg HLS " << name << ": " << r.err;
            return false;
        }
    }
    return true;
}

class ConfinementEnvironment : public LibraryEnvironment {
public:
    ConfinementEnvironment() : LibraryEnvironment(0, true) {}

protected:
    // A step runs only if those before it succeeded, and they build on each other: the certificate
    // bundle has to exist before the TLS server starts, and the plain server starts before
    // makeHls() puts its URL into the encrypted playlist. The tone helpers report failure as an
    // empty string.
    bool makeFixtures() override
    {
        env = new Env;
        const std::string d = env->dir.path();
        bool ok = env->server.start(kPort, d) && env->canary.start(kCanaryPort, d);
        ok = ok && makeAuthorityAndServerCertificate(d) && env->tls.start(kTlsPort, d, d + "/server-bundle.pem");
        ok = ok && makeHls(d, env->server.url("/f/enc.key"));
        ok = ok && !sineMp3(d, "tone.mp3", 3).empty() && !sineAdts(d, "tone.aac", 3).empty() &&
             !sineOgg(d, "tone.ogg", 3, 440, "T", "A").empty() &&
             !ffmpegFixture(d, "tone.flac", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f", "flac"}).empty();
        return ok;
    }
    void ready() override { env->ready = true; }
    void dropFixtures() override
    {
        delete env;
        env = nullptr;
    }
};
// Initialising this variable registers the environment before main() runs, so googletest can set
// it up ahead of the first test. googletest takes ownership of the object.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new ConfinementEnvironment);

class Confinement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(env && env->ready);
        setPlayerConfig();
    }
    // The CA file and the proxy are global options, so the common settings are applied again after
    // each test. googletest calls this even when an ASSERT ended the test early.
    void TearDown() override { setPlayerConfig(); }
};

// Requests that reached the server (a client that refused its certificate sent none).
std::vector<std::string> requestsTo(const FixtureServer& server, const std::string& text = "REQ ")
{
    // `text` may match anywhere in a log entry. Callers end a path with a space to match it whole:
    // "REQ /f/live.m3u8 " leaves out the same path with a query after it.
    std::vector<std::string> found;
    for (const std::string& r : server.requests())
        if (r.find(text) != std::string::npos)
            found.push_back(r);
    return found;
}

// `segmentUrl` is the only media address in the manifest, so a demuxer that accepted it would have
// to request that address, and the canary would record it. The URL goes into the XML unescaped, so
// it must hold no "&" or "<".
std::string dashManifest(const std::string& segmentUrl)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT10S\" "
           "minBufferTime=\"PT1S\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n"
           " <Period><AdaptationSet mimeType=\"audio/mp4\">\n"
           "  <Representation id=\"a\" bandwidth=\"128000\" codecs=\"mp4a.40.2\" audioSamplingRate=\"44100\">\n"
           "   <BaseURL>" + segmentUrl + "</BaseURL>\n"
           "  </Representation>\n"
           " </AdaptationSet></Period>\n"
           "</MPD>\n";
}

// ---------------------------------------------------------------- the demuxers on offer

TEST_F(Confinement, only_the_players_formats_are_found_and_other_inputs_fetch_nothing)
{
    const std::string d = env->dir.path();
    const std::string canary = env->canary.url("/f/seg");
    const struct {
        const char* name;
        std::string bytes;
        const char* contentType;
        const char* format;  // nullptr: not audio
    } cases[] = {
        {"mp3", readFile(d + "/tone.mp3"), "audio/mpeg", "mp3"},
        {"adts", readFile(d + "/tone.aac"), "audio/aac", "aac"},
        {"ogg", readFile(d + "/tone.ogg"), "application/ogg", "ogg"},
        {"flac", readFile(d + "/tone.flac"), "audio/flac", "flac"},
        {"mp3 under no type", readFile(d + "/tone.mp3"), "", "mp3"},
        {"dash manifest as mp3", dashManifest(canary + ".mp4"), "audio/mpeg", nullptr},
        {"hls playlist as mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + canary + ".ts\n#EXT-X-ENDLIST\n",
         "audio/mpeg", nullptr},
        {"concat script", "ffconcat version 1.0\nfile '" + canary + ".mp3'\n", "application/octet-stream", nullptr},
        {"image sequence name", "GIF89a" + canary, "", nullptr},
    };
    for (const auto& c : cases) {
        // At most 64 KB of an input goes to the probe. The min() keeps the end iterator inside
        // shorter inputs such as the playlists, which are passed whole.
        const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.begin() + std::min<size_t>(c.bytes.size(), 65536));
        sa::FormatInfo info;
        const auto t0 = Clock::now();
        const sa::ProbeResult result = sa::probeFormat(bytes, true, c.contentType, info);
        EXPECT_LT(msSince(t0), 5000) << c.name;
        if (c.format) {
            EXPECT_EQ(result, sa::ProbeResult::Found) << c.name;
            EXPECT_EQ(info.formatName, c.format) << c.name;
        } else {
            EXPECT_EQ(result, sa::ProbeResult::NotAudio) << c.name;
        }
    }
    EXPECT_TRUE(requestsTo(env->canary).empty()) << joinLines(env->canary.requests());
}

TEST_F(Confinement, a_probe_whose_caller_gave_up_ends_without_a_format)
{
    const std::string mp3 = readFile(env->dir.file("tone.mp3"));
    const std::vector<uint8_t> bytes(mp3.begin(), mp3.end());
    const std::atomic<bool> abort{true};
    sa::FormatInfo info;
    EXPECT_NE(sa::probeFormat(bytes, false, "audio/mpeg", info, &abort), sa::ProbeResult::Found);
}

TEST_F(Confinement, a_station_answering_with_a_dash_manifest_fails_at_once_and_fetches_nothing)
{
    writeFile(env->dir.file("manifest.mpd"), dashManifest(env->canary.url("/f/seg.mp4")));
    const auto t0 = Clock::now();
    // The query value decodes to audio/mpeg, so the whole opening path meets the mismatch that the
    // probe test above feeds in directly.
    EXPECT_EQ(openUrl(env->server.url("/f/manifest.mpd?ctype=audio%2Fmpeg")), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_TRUE(requestsTo(env->canary).empty()) << joinLines(env->canary.requests());
}

// ---------------------------------------------------------------- HLS over https

TEST_F(Confinement, https_hls_is_refused_from_an_unknown_authority_and_plays_once_it_is_configured)
{
    const std::string playlist = env->tls.url("/f/live.m3u8");
    // No authority is configured yet, so the TLS handshake has to fail before any HTTP request is
    // sent. The next check expects an empty log, so this test has to run before the redirect test,
    // which also reaches the TLS server.
    EXPECT_EQ(openUrl(playlist), 0u);
    EXPECT_TRUE(requestsTo(env->tls).empty()) << joinLines(env->tls.requests());

    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_CAFILE, env->dir.file("ca.pem").c_str()));
    const HSTREAM h = openUrl(playlist);
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_AAC));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // live1.ts is the second segment. A request for it shows that the configured authority also
    // holds for segment fetches and that the stream goes on past its first piece.
    EXPECT_TRUE(waitUntil([&] { return !requestsTo(env->tls, "REQ /f/live1.ts ").empty(); }, 10000))
        << joinLines(env->tls.requests());
    BASS_StreamFree(h);
    for (const std::string& r : requestsTo(env->tls))
        EXPECT_NE(r.find("ua=" + std::string(kUserAgent)), std::string::npos) << r;
}

TEST_F(Confinement, an_https_playlist_redirected_to_http_is_not_followed)
{
    // Without the authority the handshake would fail and the open would return 0 for the wrong
    // reason. The one /redirect/ request counted below shows that the server was reached.
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_CAFILE, env->dir.file("ca.pem").c_str()));
    // Other tests open this playlist on the plain server too, so the count is compared with its
    // earlier value instead of zero.
    const size_t before = requestsTo(env->server, "REQ /f/live.m3u8 ").size();
    EXPECT_EQ(openUrl(env->tls.url("/redirect/live.m3u8?to=" + env->server.url("/f/live.m3u8"))), 0u);
    EXPECT_EQ(requestsTo(env->tls, "REQ /redirect/live.m3u8").size(), 1u);
    EXPECT_EQ(requestsTo(env->server, "REQ /f/live.m3u8 ").size(), before);
}

TEST_F(Confinement, an_encrypted_hls_stream_fetches_its_key_and_decrypts)
{
    const HSTREAM h = openUrl(env->server.url("/f/enc.m3u8"));
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    // Read with a wrong key, the segments would be noise without AAC frames, so codec and rate
    // come out right only after decryption. 44100 is the sample rate given to ffmpeg in makeHls().
    EXPECT_EQ(info.ctype, DWORD(BASS_CTYPE_STREAM_AAC));
    EXPECT_EQ(info.freq, 44100u);
    BASS_StreamFree(h);
    EXPECT_FALSE(requestsTo(env->server, "REQ /f/enc.key ").empty());
}

// ---------------------------------------------------------------- proxies

TEST_F(Confinement, without_a_configured_proxy_hls_ignores_the_environments)
{
    const std::string canaryProxy = env->canary.url("");
    // The variables are process-wide, so they are cleared right after the call and before the
    // ASSERT, which could leave the test early.
    setenv("http_proxy", canaryProxy.c_str(), 1);
    setenv("HTTPS_PROXY", canaryProxy.c_str(), 1);
    const HSTREAM h = openUrl(env->server.url("/f/live.m3u8"));
    unsetenv("http_proxy");
    unsetenv("HTTPS_PROXY");
    ASSERT_NE(h, 0u) << errorText(BASS_ErrorGetCode());
    BASS_StreamFree(h);
    EXPECT_TRUE(requestsTo(env->canary).empty()) << joinLines(env->canary.requests());
}

// FFmpeg's HTTP took the proxy as one address, where "pa/ss" ended the login and began a path.
TEST_F(Confinement, hls_goes_through_the_proxy_with_a_login_that_holds_slashes_colons_and_at_signs)
{
    TempDir work;
    Process socks;
    const std::string log = work.file("socks.log");
    const int socksPort = startToolServer(
        socks,
        [&](int p) {
            return std::vector<std::string>{python(), toolsDir() + "/socks5server.py", "--port", std::to_string(p),
                                            "--log", log, "--user", "us/er", "--password", "pa/ss:@x",
                                            "--max-seconds", "120"};
        },
        kProxyPort, work.path());
    ASSERT_NE(socksPort, 0);
    const std::string http = proxyText();  // the tinyproxy of services.sh, with a login
    ASSERT_FALSE(http.empty());
    // The first login needs the right split: up to the last "@" it is us/er:pa/ss:@x, and its
    // first ":" parts the user us/er from the password pa/ss:@x. The second sends the password
    // pa/ss, which the server does not expect; its failure shows that the login is checked and
    // that nothing falls back to a direct connection.
    const struct {
        std::string proxy;
        bool plays;
    } cases[] = {
        {"socks5://us/er:pa/ss:@x@127.0.0.1:" + std::to_string(socksPort), true},
        {"socks5://us/er:pa/ss@127.0.0.1:" + std::to_string(socksPort), false},
        {http, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, c.proxy.c_str())) << c.proxy;
        const size_t before = requestsTo(env->server, "REQ /f/live.m3u8 ").size();
        const HSTREAM h = openUrl(env->server.url("/f/live.m3u8"));
        EXPECT_EQ(h != 0, c.plays) << c.proxy << ": " << errorText(BASS_ErrorGetCode());
        BASS_StreamFree(h);
        // A case that plays fetches the playlist exactly once; a refused one must not reach the
        // fixture server at all.
        EXPECT_EQ(requestsTo(env->server, "REQ /f/live.m3u8 ").size(), before + (c.plays ? 1 : 0)) << c.proxy;
    }
    const std::string fixture = "127.0.0.1:" + std::to_string(env->server.port());
    // Playing alone would not tell a proxied stream from a direct one, so the proxy's own log has
    // to show the target and the user with its slash intact.
    EXPECT_NE(readFile(log).find("CONNECT " + fixture + " user=us/er"), std::string::npos) << readFile(log);
    const char* proxyLog = std::getenv("SONETRA_PROXY_LOG");
    ASSERT_TRUE(proxyLog);
    EXPECT_NE(readFile(proxyLog).find(fixture + "/f/live.m3u8"), std::string::npos);
}

}  // namespace
