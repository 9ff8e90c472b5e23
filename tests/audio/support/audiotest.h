// Helpers shared by the audio library's test programs: child processes (servers, recorders,
// ffmpeg/ffprobe), generated fixtures, the local fixture HTTP server, the test services'
// addresses, WAV reading and sync recording. No Qt: these programs also run under ThreadSanitizer.
#pragma once

#include "bass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace audiotest {

// ---- time ----
using Clock = std::chrono::steady_clock;
long long msSince(Clock::time_point t0);
void sleepMs(int ms);
// Polls `pred` every `stepMs` until it holds or `timeoutMs` passed; returns its last value.
bool waitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs = 20);

// ---- files ----
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);

// A fresh folder under /tmp, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ---- processes (posix_spawn, no shell) ----
class Process {
public:
    Process() = default;
    ~Process();  // stops a still running child (SIGTERM, then SIGKILL)
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // `env` entries "NAME=value" replace or add variables; "NAME" alone removes one.
    bool start(const std::vector<std::string>& argv, const std::string& stdoutPath,
               const std::string& stderrPath, const std::vector<std::string>& env = {});
    bool running();
    // Sends `sig` (if still running) and waits up to `timeoutMs`; SIGKILL after that.
    // Returns the exit status as from waitpid, or -1.
    int stop(int sig, int timeoutMs = 5000);
    // Waits for the child to exit by itself; -1 on time-out (the child keeps running).
    int wait(int timeoutMs);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

struct RunResult {
    int exitCode = -1;  // -1: did not exit normally or timed out
    bool timedOut = false;
    std::string out;
    std::string err;
};
RunResult run(const std::vector<std::string>& argv, int timeoutMs,
              const std::vector<std::string>& env = {});

// Runs this same test program with "--child NAME" (see AUDIOTEST_CHILD) under `env`.
RunResult runChild(const std::string& name, int timeoutMs, const std::vector<std::string>& env);
using ChildFn = int (*)();
bool registerChild(const char* name, ChildFn fn);
#define AUDIOTEST_CHILD(name)                                                          \
    static int audiotestChild_##name();                                                \
    static const bool audiotestChildReg_##name =                                       \
        ::audiotest::registerChild(#name, &audiotestChild_##name);                     \
    static int audiotestChild_##name()

// ---- locations ----
std::string toolsDir();  // tests/tools (SONETRA_TOOLS when set)
std::string python();
std::string which(const std::string& program);  // "" when not on PATH

// ---- services started by tests/tools/services.sh ----
// Each returns the value or "" after recording a failure that says how to start the services.
std::string icecastUrl();   // http://127.0.0.1:18000
std::string proxyText();    // user:password@host:port
bool pulseAvailable();      // PulseAudio with the null sink `testsink`, else a recorded failure
std::string servicesDir();  // may be ""
bool tcpReachable(const std::string& host, int port, int timeoutMs = 1000);
bool tcpPortFree(int port);

// ---- generated fixtures (ffmpeg CLI) ----
// Makes `name` in `dir` with ffmpeg; returns its full path, or "" after recording a failure.
std::string ffmpegFixture(const std::string& dir, const std::string& name,
                          const std::vector<std::string>& args);
std::string sineMp3(const std::string& dir, const std::string& name, double seconds,
                    double freq = 440, int rate = 44100);
std::string sineAdts(const std::string& dir, const std::string& name, double seconds);
std::string sineOgg(const std::string& dir, const std::string& name, double seconds, double freq,
                    const std::string& title, const std::string& artist);

// ffprobe: tags (lower-case keys) and duration of a file.
struct Probe {
    bool ok = false;
    double duration = 0;
    std::map<std::string, std::string> tags;
    std::string raw;
};
Probe ffprobe(const std::string& path, const std::vector<std::string>& extraArgs = {});

// ---- the fixture HTTP server (tests/audio/fixtureserver.py) ----
class FixtureServer {
public:
    FixtureServer() = default;
    ~FixtureServer();
    // Starts on the first free port of 127.0.0.1 from `firstPort` on (see startToolServer),
    // serving files of `root`; false after recording a failure. With `tlsPem` (certificate and
    // key in one file) it speaks https.
    bool start(int firstPort, const std::string& root, const std::string& tlsPem = {});
    void stop();
    std::string url(const std::string& pathAndQuery) const;
    int port() const { return port_; }
    std::vector<std::string> requests() const;  // "REQ <target> ua=... icy=..." lines
    std::string root() const { return root_; }

private:
    Process proc_;
    int port_ = 0;
    bool tls_ = false;
    std::string root_, log_;
};

// Test servers use 127.0.0.1:19000-19098 (19099 stays closed). Each program prefers ports of its
// own; when one is taken (the same tests running in another build at the same time) the next free
// one in the range is used.
constexpr int kFirstTestPort = 19000;
constexpr int kLastTestPort = 19098;
constexpr int kClosedTestPort = 19099;
// Starts a helper server (fixtureserver.py, icyserver.py, stallserver.py) whose command line for a
// port is `argv(port)`; returns the port it listens on, or 0 after recording a failure. Its output
// goes to logDir/server-PORT.out and .err.
int startToolServer(Process& proc, const std::function<std::vector<std::string>(int port)>& argv, int firstPort,
                    const std::string& logDir);

// ---- tags ----
// Splits a NUL-separated list ended by an empty text; empty when `tags` is null.
std::vector<std::string> tagList(const char* tags);
// "name:value" lines into lower-case names and trimmed values.
std::map<std::string, std::string> headerMap(const std::vector<std::string>& lines);
// "KEY=value" texts into lower-case keys and values.
std::map<std::string, std::string> commentMap(const std::vector<std::string>& lines);
std::string joinLines(const std::vector<std::string>& lines);
// The value of `key`, "" when absent.
std::string valueOf(const std::map<std::string, std::string>& m, const std::string& key);

// ---- sound ----
struct Wav {
    int rate = 0, channels = 0;
    std::vector<int16_t> samples;  // interleaved
    double seconds() const { return channels && rate ? double(samples.size()) / channels / rate : 0; }
};
bool readWav(const std::string& path, Wav& out, std::string* why = nullptr);
int peakAbs(const Wav& w, size_t fromFrame = 0, size_t toFrame = SIZE_MAX);

// Records what this process plays into the PulseAudio null sink, from the monitor of its own
// sink input (other programs playing into the same sink at the time stay out of the recording).
class MonitorRecorder {
public:
    // Records this process's newest sink input; returns once sound data reaches the file (false,
    // see error(), when there is no sink input or no sound comes within 10 s).
    bool start(const std::string& wavPath);
    bool stop();  // SIGINT so that parecord finishes the WAV header
    const std::string& error() const { return error_; }

private:
    Process proc_;
    std::string path_, error_;
};
// The index of this process's PulseAudio sink input, -1 when it has none.
int ownSinkInput(std::string* listing = nullptr);

// Runs tonecheck.py; its output is kept for messages. maxDropouts >= 0 also fails a recording with
// more silent gaps inside the tone than that (0 where the sound must be continuous); -1 ignores them.
struct ToneCheck {
    bool ok = false;
    std::string output;
};
ToneCheck toneCheck(const std::string& wavPath, double freq = 440, double minSpan = 1.0, int maxDropouts = -1,
                    double skipSeconds = 0);

// ---- syncs ----
struct SyncEvent {
    DWORD type = 0;
    DWORD channel = 0;
    DWORD data = 0;
    std::thread::id thread;
    std::string text;  // META: the META tag; OGG_CHANGE: the OGG comments joined by '\n'
    Clock::time_point when;
};

// Collects sync callbacks; set it with `set()` and read with `events()`. When it goes it frees the
// channels it watches (a no-op for those already freed), so that no callback outlives it even when
// a test stops half-way.
class SyncRecorder {
public:
    SyncRecorder() = default;
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;
    HSYNC set(DWORD channel, DWORD type);
    std::vector<SyncEvent> events(DWORD type) const;
    size_t count(DWORD type) const;
    bool waitCount(DWORD type, size_t n, int timeoutMs) const;
    static void CALLBACK proc(HSYNC handle, DWORD channel, DWORD data, void* user);

private:
    struct Slot {
        SyncRecorder* owner;
        DWORD type;
        DWORD channel;
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<SyncEvent> events_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

// ---- library helpers ----
// Creates a URL stream the way the player does (no offset, given flags, no download callback).
HSTREAM openUrl(const std::string& url, DWORD flags = 0);
std::string errorText(int code);  // "code N" for messages
// Sets the options every test program starts from: the player's agent, no proxy, the system's
// certificate authorities, playlist following on, no prebuffer, a 3000 ms time-out.
void setPlayerConfig();

// Starts the library as the player does: the output device (0 no sound, -1 the default output,
// which here is the null sink of services.sh), the AAC decoder when asked, the player's settings.
// Empty on success, else why it failed.
std::string startLibrary(int device, bool aacDecoder = false);
void stopLibrary();  // BASS_Free

// A test program's global environment: its fixtures first, then the library; at the end the
// library goes before the fixtures. A test program derives one and registers it with
// ::testing::AddGlobalTestEnvironment.
class LibraryEnvironment : public ::testing::Environment {
public:
    explicit LibraryEnvironment(int device, bool aacDecoder = false) : device_(device), aac_(aacDecoder) {}
    void SetUp() final;
    void TearDown() final;

protected:
    // Fixture files and servers; false when one is missing.
    virtual bool makeFixtures() = 0;
    // Fixtures and library are in place: the tests may run.
    virtual void ready() = 0;
    // Called also when makeFixtures failed half-way.
    virtual void dropFixtures() = 0;

private:
    const int device_;
    const bool aac_;
    bool started_ = false;
};
// Peak bin of an FFT2048 request, -1 when the call failed.
int fftPeakBin(DWORD handle, float* peakValue = nullptr);
// RMS of the latest `frames` float frames played, -1 when the call failed.
double floatRms(DWORD handle, int frames, int channels);

constexpr const char* kUserAgent = "Sonetra player 2.0.4";

}  // namespace audiotest
