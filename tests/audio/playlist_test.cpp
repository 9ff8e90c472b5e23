// The library's own playlist following: PLS and M3U texts as servers write them, entries written
// relative to the playlist's address, and a playlist of relative entries that plays from the
// tests' fixture server on 127.0.0.1 (first free port from 19060).
#include "audiotest.h"
#include "parsers.h"

using namespace audiotest;

namespace {

// An empty `expected` stands for a refusal: the rows with an ftp base and with no base must give
// an empty string, not the bare reference.
struct ResolveCase {
    const char* base;
    const char* reference;
    const char* expected;
};

class Resolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, reference_is_made_absolute_against_the_playlist)
{
    const ResolveCase& c = GetParam();
    EXPECT_EQ(sa::resolveReference(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

// Worked row: against /a/b/list.m3u the file name is dropped, leaving /a/b/, then "../" removes b,
// so "../up.aac?x=1" ends as /a/up.aac with its query kept. Surplus "../" steps stop at the root,
// as in the row that climbs three levels from /a/. A reference that is only a query keeps the
// base's file name but replaces its query and drops the fragment.
INSTANTIATE_TEST_SUITE_P(
    Playlists, Resolve,
    ::testing::Values(ResolveCase{"http://h.example:8000/dir/list.pls", "live.mp3", "http://h.example:8000/dir/live.mp3"},
                      ResolveCase{"http://h.example/dir/list.pls", "/root.mp3", "http://h.example/root.mp3"},
                      ResolveCase{"https://h.example/dir/list.pls", "//o.example/x", "https://o.example/x"},
                      ResolveCase{"http://h.example/a/b/list.m3u", "../up.aac?x=1", "http://h.example/a/up.aac?x=1"},
                      ResolveCase{"http://h.example/a/list.m3u", "./s/../t.ogg", "http://h.example/a/t.ogg"},
                      ResolveCase{"http://h.example", "s.mp3", "http://h.example/s.mp3"},
                      ResolveCase{"http://h.example/l.pls?id=3#top", "?id=4", "http://h.example/l.pls?id=4"},
                      ResolveCase{"http://h.example/a/l.pls", "../../../x", "http://h.example/x"},
                      ResolveCase{"ftp://h.example/l.pls", "s.mp3", ""},
                      ResolveCase{"", "s.mp3", ""}));

TEST(Playlists, relative_entries_are_resolved_and_the_rest_kept_in_number_order)
{
    const std::string base = "http://radio.example:8000/lists/r.pls";
    // Lines end in a bare CR here, and File2 stands before File1, so the order must come from the
    // numbers. The empty File3 yields no entry even though NumberOfEntries counts it.
    EXPECT_EQ(sa::parsePlaylist("[playlist]\rFile2=/two\rFile1=one.mp3\rFile3=\rNumberOfEntries=3\r", base),
              (std::vector<std::string>{"http://radio.example:8000/lists/one.mp3", "http://radio.example:8000/two"}));
    EXPECT_EQ(sa::parsePlaylist("#EXTM3U\r\n#EXTINF:-1,A\r\nlive/a.aac\r\nhttp://abs.example/b\r\n", base),
              (std::vector<std::string>{"http://radio.example:8000/lists/live/a.aac", "http://abs.example/b"}));
    // Without the playlist's address there is nothing to resolve against.
    EXPECT_EQ(sa::parsePlaylist("live/a.aac\nhttp://abs.example/b\n"), (std::vector<std::string>{"http://abs.example/b"}));
    // Blanks inside an entry are sent percent-encoded (as a typed address is); other control
    // characters refuse the entry.
    EXPECT_EQ(sa::parsePlaylist("[playlist]\nFile1=http://h.example/my stream.mp3 \nFile2=http://h.example/a\tb\n"),
              (std::vector<std::string>{"http://h.example/my%20stream.mp3"}));
    // A blank does not end an M3U entry, and it is encoded in the directory part as well as in the
    // file name.
    EXPECT_EQ(sa::parsePlaylist("my list/live stream.aac\n", base),
              (std::vector<std::string>{"http://radio.example:8000/lists/my%20list/live%20stream.aac"}));
    // Other schemes stay out, also when they look relative to nothing.
    EXPECT_EQ(sa::parsePlaylist("file:///etc/passwd\nmms://x/y\n", base), std::vector<std::string>{});
}

TEST(Playlists, a_playlist_of_relative_entries_plays)
{
    TempDir dir;
    ASSERT_FALSE(sineMp3(dir.path(), "sine.mp3", 5).empty());
    // missing.mp3 is never written to the directory, so the stream can only open if the library
    // moves on to File2 after File1 fails.
    writeFile(dir.file("relative.pls"), "[playlist]\r\nNumberOfEntries=2\r\nFile1=missing.mp3\r\nFile2=sine.mp3\r\n");
    writeFile(dir.file("relative.m3u"), "#EXTM3U\n/f/sine.mp3?m3u\n");
    FixtureServer server;
    ASSERT_TRUE(server.start(19060, dir.path()));
    // Device 0 is the no-sound device, so this test needs no sound server.
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    for (const char* list : {"/f/relative.pls", "/f/relative.m3u"}) {
        const HSTREAM h = BASS_StreamCreateURL(server.url(list).c_str(), 0, 0, nullptr, nullptr);
        EXPECT_NE(h, 0u) << list << ": error " << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        // `info` starts zeroed and `h` is tested first, so a failed open shows up as a frequency
        // of 0. These checks do not abort, so the second list still runs and the cleanup below is
        // reached.
        EXPECT_TRUE(h && BASS_ChannelGetInfo(h, &info)) << list;
        EXPECT_EQ(info.freq, 44100u) << list;
        BASS_StreamFree(h);
    }
    // A working stream alone would not show that File1 was resolved, since skipping it gives the
    // same result; the server's request log does.
    bool askedMissing = false;
    for (const std::string& r : server.requests())
        askedMissing = askedMissing || r.find("/f/missing.mp3") != std::string::npos;
    EXPECT_TRUE(askedMissing) << "the first entry was not tried at its resolved address";
    // The setting is global to the library, so it is put back for tests that run later in this
    // process.
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 0);
    BASS_Free();
}

}  // namespace
