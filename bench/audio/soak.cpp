// Soak: plays one URL stream the way the player does for MINUTES (default 10) and prints the
// resident memory after the first minute (start-up, prebuffering and first allocations are over by
// then) and at the end, and the growth between them per hour. While it plays it polls the level and
// the spectrum the way the player's meter and spectrum do, so the analysis path runs too.
// A line per minute on stderr shows the course; the malloc figures (bytes in use and bytes the
// allocator holds) tell memory still referenced from memory the allocator keeps.
// A stream that fails, stops or plays only silence is an error: no figure is printed then.
#include "soak.h"

#include "bass.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollPeriod = std::chrono::milliseconds(100);  // the player's meter and spectrum tick
constexpr double kWarmUpSeconds = 60.0;

long residentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

struct HeapFigures {
    size_t inUseKib;  // allocated and not freed
    size_t heldKib;   // what the allocator holds from the system: in use plus free chunks
};

HeapFigures heapFigures()
{
    const struct mallinfo2 info = mallinfo2();
    return {(info.uordblks + info.hblkhd) / 1024, (info.arena + info.hblkhd) / 1024};
}

int fail(const char* what)
{
    std::fprintf(stderr, "soak: %s (error %d)\n", what, BASS_ErrorGetCode());
    BASS_Free();
    return 1;
}

// The player's library settings and its way of starting a station: prebuffering to 75 % of the
// download buffer, then play.
HSTREAM startPlaying(const char* url)
{
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Sonetra player 2.0.4");
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
    const HSTREAM stream = BASS_StreamCreateURL(url, 0, BASS_STREAM_STATUS | BASS_STREAM_BLOCK, nullptr, nullptr);
    if (!stream)
        return 0;
    for (;;) {
        const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
        const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
        if (end == 0 || downloaded * 1000 / end > 750 || !BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return BASS_ChannelPlay(stream, FALSE) ? stream : 0;
}

}  // namespace

int soakMain(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: audio_bench --soak URL [MINUTES]\n");
        return 2;
    }
    const char* url = argv[1];
    const double minutes = argc > 2 ? std::atof(argv[2]) : 10.0;
    if (!(minutes * 60.0 > kWarmUpSeconds)) {
        std::fprintf(stderr, "soak: MINUTES must be more than the first minute, which is not measured\n");
        return 2;
    }

    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr))
        return fail("BASS_Init failed");
    const HSTREAM stream = startPlaying(url);
    if (!stream)
        return fail("the stream did not start");

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(minutes * 60.0);
    auto next = start;
    int nextMinute = 1;
    long rssStart = -1;
    HeapFigures heapStart{};
    Clock::time_point startSampled;
    unsigned long long audiblePolls = 0;
    float spectrum[1024];
    while (Clock::now() < end) {
        next += kPollPeriod;
        std::this_thread::sleep_until(next);
        if (BASS_ChannelIsActive(stream) != BASS_ACTIVE_PLAYING)
            return fail("the stream stopped playing");
        const DWORD level = BASS_ChannelGetLevel(stream);
        if (level != 0 && level != DWORD(-1))
            ++audiblePolls;
        BASS_ChannelGetData(stream, spectrum, BASS_DATA_FFT2048);

        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= nextMinute * 60.0) {
            const HeapFigures heap = heapFigures();
            std::fprintf(stderr, "minute=%d rss_kib=%ld heap_in_use_kib=%zu heap_held_kib=%zu\n", nextMinute,
                         residentKib(), heap.inUseKib, heap.heldKib);
            ++nextMinute;
        }
        if (rssStart < 0 && elapsed >= kWarmUpSeconds) {
            rssStart = residentKib();
            heapStart = heapFigures();
            startSampled = Clock::now();
        }
    }
    const long rssEnd = residentKib();
    const HeapFigures heapEnd = heapFigures();
    const double hours = std::chrono::duration<double>(Clock::now() - startSampled).count() / 3600.0;
    BASS_StreamFree(stream);
    BASS_Free();

    if (audiblePolls == 0) {
        std::fprintf(stderr, "soak: the stream played only silence\n");
        return 1;
    }
    if (rssStart < 0 || rssEnd < 0) {
        std::fprintf(stderr, "soak: no resident memory figure (/proc/self/status)\n");
        return 1;
    }
    std::printf("soak_minutes=%.1f\n", minutes);
    std::printf("rss_start_kib=%ld\n", rssStart);
    std::printf("rss_end_kib=%ld\n", rssEnd);
    std::printf("heap_in_use_start_kib=%zu heap_in_use_end_kib=%zu\n", heapStart.inUseKib, heapEnd.inUseKib);
    std::printf("heap_held_start_kib=%zu heap_held_end_kib=%zu\n", heapStart.heldKib, heapEnd.heldKib);
    std::printf("rss_growth_mib_per_hour=%.2f\n", double(rssEnd - rssStart) / 1024.0 / hours);
    return 0;
}
