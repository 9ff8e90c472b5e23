// Plays one URL stream through the audio library on the default output device the way the player
// does (its settings, its flags, prebuffering to 75 % of the download buffer), for a given time.
// Prints when BASS_StreamCreateURL was called (wall clock, for the first-sound figure that
// run_audio_bench.py measures at the sink) and its own CPU time and peak memory.
// Like the player, it holds the sound when the buffer runs dry and lets it go on once the buffer
// holds the prebuffer share again (or after the buffer's length in time); it counts those
// underruns. With FILL_EVERY (seconds) it prints the download buffer's fill that often
// ("fill t=SECONDS pct=PERCENT underruns=COUNT"), for the drift benchmark.
// `audio_bench --soak URL [MINUTES]` measures memory growth instead (soak.cpp).
#include "bass.h"
#include "soak.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

// Times the stream's decode thread went to sleep so far (its voluntary context switches: each
// one is a wake-up later), found by its name in /proc; -1 when it is not running.
static long long decodeThreadSleeps()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long long found = -1;
    while (dirent* entry = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(dir + "/comm"), name);
        if (name != "sa-decode")
            continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                found = std::atoll(line.c_str() + 24);
    }
    closedir(tasks);
    return found;
}

static std::atomic<int> underruns{0};

static void CALLBACK countUnderrun(HSYNC, DWORD, DWORD data, void*)
{
    if (data == 0)
        ++underruns;
}

static int bufferPermille(HSTREAM stream)
{
    const QWORD buffered = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_BUFFER);
    const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
    return end && end != QWORD(-1) && buffered != QWORD(-1) ? int(buffered * 1000 / end) : 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--soak") == 0)
        return soakMain(argc - 1, argv + 1);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [SECONDS [FILL_EVERY]]\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const double fillEvery = argc > 3 ? std::atof(argv[3]) : 0.0;
    using clock = std::chrono::steady_clock;

    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Sonetra player 2.0.4");
    BASS_PluginLoad("bass_aac.dll", 0);
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "BASS_Init failed: error %d\n", BASS_ErrorGetCode());
        return 1;
    }
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF_WAIT, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);

    const double createEpoch =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto start = clock::now();
    const HSTREAM stream = BASS_StreamCreateURL(url, 0, BASS_STREAM_STATUS | BASS_STREAM_BLOCK | BASS_STREAM_AUTOFREE,
                                                nullptr, nullptr);
    std::printf("create_call_epoch=%.6f\n", createEpoch);
    if (!stream) {
        std::fprintf(stderr, "BASS_StreamCreateURL failed: error %d\n", BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    std::printf("create_ms=%.0f\n", std::chrono::duration<double, std::milli>(clock::now() - start).count());
    // The player's prebuffering: every 50 ms until more than 75 % or the download ended.
    for (;;) {
        const QWORD downloaded = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_DOWNLOAD);
        const QWORD end = BASS_StreamGetFilePosition(stream, BASS_FILEPOS_END);
        if (end == 0 || downloaded * 1000 / end > 750 || !BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("play_ms=%.0f\n", std::chrono::duration<double, std::milli>(clock::now() - start).count());
    BASS_ChannelSetSync(stream, BASS_SYNC_STALL, 0, countUnderrun, nullptr);
    if (!BASS_ChannelPlay(stream, FALSE)) {
        std::fprintf(stderr, "BASS_ChannelPlay failed: error %d\n", BASS_ErrorGetCode());
        BASS_Free();
        return 1;
    }
    std::fflush(stdout);
    // Poll the level the way the player's meter does (every 100 ms) while the time runs.
    unsigned long long levelSum = 0, polls = 0;
    long long sleepsAtStart = -1;
    auto wakeupsFrom = clock::now();
    const auto playStart = clock::now();
    double nextFill = 0;
    auto stalledSince = clock::time_point::max();
    const auto bufferTime = std::chrono::milliseconds(BASS_GetConfig(BASS_CONFIG_NET_BUFFER));
    while (clock::now() - start < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double t = std::chrono::duration<double>(clock::now() - playStart).count();
        if (fillEvery > 0 && t >= nextFill) {
            std::printf("fill t=%.0f pct=%.1f underruns=%d\n", t, bufferPermille(stream) / 10.0, underruns.load());
            std::fflush(stdout);
            nextFill += fillEvery;
        }
        // The player's rebuffering: more than 75 % again, the download ended, or the buffer's
        // length in time.
        if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_STALLED) {
            if (stalledSince == clock::time_point::max())
                stalledSince = clock::now();
            if (bufferPermille(stream) > 750 || !BASS_StreamGetFilePosition(stream, BASS_FILEPOS_CONNECTED) ||
                clock::now() - stalledSince >= bufferTime) {
                BASS_ChannelPlay(stream, FALSE);
                stalledSince = clock::time_point::max();
            }
        }
        const DWORD level = BASS_ChannelGetLevel(stream);
        levelSum += (level & 0xFFFF) + (level >> 16);
        ++polls;
        if (sleepsAtStart < 0 && (sleepsAtStart = decodeThreadSleeps()) >= 0)
            wakeupsFrom = clock::now();
    }
    std::printf("mean_level=%.0f\n", polls ? double(levelSum) / double(2 * polls) : 0.0);
    std::printf("underruns=%d\n", underruns.load());
    const long long sleepsAtEnd = decodeThreadSleeps();
    const double wakeupSeconds = std::chrono::duration<double>(clock::now() - wakeupsFrom).count();
    if (sleepsAtStart >= 0 && sleepsAtEnd >= sleepsAtStart && wakeupSeconds > 0)
        std::printf("decode_wakeups_per_s=%.1f\n", double(sleepsAtEnd - sleepsAtStart) / wakeupSeconds);
    BASS_StreamFree(stream);
    BASS_Free();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("self_cpu_s=%.2f self_rss_mb=%.1f\n",
                double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                usage.ru_maxrss / 1024.0);
    return 0;
}
