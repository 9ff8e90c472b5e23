#include "audiotest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace audiotest {

// ---- time ----
long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool waitUntil(const std::function<bool()>& pred, int timeoutMs, int stepMs)
{
    const auto t0 = Clock::now();
    for (;;) {
        if (pred())
            return true;
        if (msSince(t0) >= timeoutMs)
            return pred();
        sleepMs(stepMs);
    }
}

// ---- files ----
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir()
{
    char tmpl[] = "/tmp/sonetra-audiotest.XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    path_ = p ? p : "/tmp";
    ::chmod(path_.c_str(), 0755);
}

static int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

TempDir::~TempDir()
{
    if (path_ != "/tmp" && !std::getenv("AUDIOTEST_KEEP"))
        ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// ---- processes ----
static std::vector<std::string> buildEnv(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    for (const std::string& c : changes) {
        const std::string name = c.substr(0, c.find('='));
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; }),
                  env.end());
        if (c.find('=') != std::string::npos)
            env.push_back(c);
    }
    return env;
}

Process::~Process()
{
    if (pid_ > 0)
        stop(SIGTERM, 3000);
}

bool Process::start(const std::vector<std::string>& argv, const std::string& stdoutPath,
                    const std::string& stderrPath, const std::vector<std::string>& env)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> envStrings = buildEnv(env);
    std::vector<char*> envp;
    for (const std::string& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t deflt;
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGINT);
    sigaddset(&deflt, SIGTERM);
    sigaddset(&deflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    pid_ = pid;
    status_ = -1;
    return true;
}

bool Process::running()
{
    if (pid_ <= 0)
        return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        pid_ = -1;
        return false;
    }
    return r == 0;
}

int Process::wait(int timeoutMs)
{
    if (pid_ <= 0)
        return status_;
    if (!waitUntil([&] { return !running(); }, timeoutMs, 10))
        return -1;
    return status_;
}

int Process::stop(int sig, int timeoutMs)
{
    if (running()) {
        ::kill(pid_, sig);
        if (wait(timeoutMs) == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
            pid_ = -1;
            status_ = -1;
        }
    }
    return status_;
}

RunResult run(const std::vector<std::string>& argv, int timeoutMs, const std::vector<std::string>& env)
{
    RunResult r;
    TempDir dir;
    Process p;
    if (!p.start(argv, dir.file("out"), dir.file("err"), env)) {
        r.err = "cannot start " + argv[0] + ": " + std::strerror(errno);
        return r;
    }
    int st = p.wait(timeoutMs);
    if (st == -1 && p.pid() > 0) {
        r.timedOut = true;
        p.stop(SIGKILL, 2000);
    } else if (st != -1 && WIFEXITED(st)) {
        r.exitCode = WEXITSTATUS(st);
    }
    r.out = readFile(dir.file("out"));
    r.err = readFile(dir.file("err"));
    return r;
}

static std::map<std::string, ChildFn>& children()
{
    static std::map<std::string, ChildFn> m;
    return m;
}

bool registerChild(const char* name, ChildFn fn)
{
    children()[name] = fn;
    return true;
}

RunResult runChild(const std::string& name, int timeoutMs, const std::vector<std::string>& env)
{
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return RunResult{};
    self[n] = 0;
    return run({self, "--child", name}, timeoutMs, env);
}

// ---- locations ----
std::string toolsDir()
{
    const char* t = std::getenv("SONETRA_TOOLS");
    if (t && *t && fileExists(std::string(t) + "/tonecheck.py"))
        return t;
    return AUDIOTEST_TOOLS_DIR;
}

std::string python() { return AUDIOTEST_PYTHON; }

std::string which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        const std::string p = dir + "/" + program;
        if (::access(p.c_str(), X_OK) == 0)
            return p;
    }
    return {};
}

// ---- services ----
static const char* kStartServices =
    " -- start the test services first: `SONETRA_SERVICES_DIR=$(mktemp -d) tests/tools/services.sh start` "
    "and `source $SONETRA_SERVICES_DIR/env` (scripts/test.sh does both)";

std::string servicesDir()
{
    const char* d = std::getenv("SONETRA_SERVICES_DIR");
    return d ? d : "";
}

bool tcpReachable(const std::string& host, int port, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!ok && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ok = err == 0;
        }
    }
    ::close(fd);
    return ok;
}

bool tcpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return free;
}

static bool hostPort(const std::string& text, std::string& host, int& port)
{
    std::string s = text;
    if (s.rfind("http://", 0) == 0)
        s = s.substr(7);
    s = s.substr(s.find('@') == std::string::npos ? 0 : s.find('@') + 1);
    s = s.substr(0, s.find('/'));
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = s.substr(0, colon);
    port = std::atoi(s.substr(colon + 1).c_str());
    return port > 0;
}

std::string icecastUrl()
{
    const char* v = std::getenv("SONETRA_ICECAST");
    if (!v || !*v) {
        ADD_FAILURE() << "Icecast test service not found: SONETRA_ICECAST is not set" << kStartServices;
        return {};
    }
    std::string host;
    int port = 0;
    if (!hostPort(v, host, port) || !tcpReachable(host, port)) {
        ADD_FAILURE() << "Icecast test service at " << v << " does not answer" << kStartServices;
        return {};
    }
    return v;
}

std::string proxyText()
{
    const char* v = std::getenv("SONETRA_PROXY");
    if (!v || !*v) {
        ADD_FAILURE() << "Proxy test service not found: SONETRA_PROXY is not set" << kStartServices;
        return {};
    }
    std::string host;
    int port = 0;
    if (!hostPort(v, host, port) || !tcpReachable(host, port)) {
        ADD_FAILURE() << "Proxy test service at " << host << ":" << port << " does not answer" << kStartServices;
        return {};
    }
    return v;
}

bool pulseAvailable()
{
    if (which("pactl").empty() || which("parecord").empty()) {
        ADD_FAILURE() << "pactl/parecord missing (package pulseaudio-utils)";
        return false;
    }
    const RunResult r = run({"pactl", "list", "short", "sinks"}, 10000);
    if (r.exitCode != 0 || r.out.find("testsink") == std::string::npos) {
        ADD_FAILURE() << "PulseAudio test service with the null sink `testsink` not found (pactl said: "
                      << r.out << r.err << ")" << kStartServices;
        return false;
    }
    return true;
}

// ---- fixtures ----
std::string ffmpegFixture(const std::string& dir, const std::string& name, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = dir + "/" + name;
    argv.push_back(out);
    const RunResult r = run(argv, 60000);
    if (r.exitCode != 0 || !fileExists(out)) {
        ADD_FAILURE() << "ffmpeg could not make the fixture " << name << ": " << r.err;
        return {};
    }
    return out;
}

static std::string sineSource(double seconds, double freq, int rate)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "sine=frequency=%g:sample_rate=%d:duration=%g", freq, rate, seconds);
    return buf;
}

std::string sineMp3(const std::string& dir, const std::string& name, double seconds, double freq, int rate)
{
    return ffmpegFixture(dir, name, {"-f", "lavfi", "-i", sineSource(seconds, freq, rate), "-ac", "2", "-c:a",
                                     "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-f", "mp3"});
}

std::string sineAdts(const std::string& dir, const std::string& name, double seconds)
{
    return ffmpegFixture(dir, name, {"-f", "lavfi", "-i", sineSource(seconds, 440, 48000), "-ac", "2", "-c:a",
                                     "aac", "-b:a", "128k", "-f", "adts"});
}

std::string sineOgg(const std::string& dir, const std::string& name, double seconds, double freq,
                    const std::string& title, const std::string& artist)
{
    return ffmpegFixture(dir, name,
                         {"-f", "lavfi", "-i", sineSource(seconds, freq, 44100), "-ac", "2", "-c:a", "libvorbis",
                          "-b:a", "96k", "-metadata", "TITLE=" + title, "-metadata", "ARTIST=" + artist, "-f", "ogg"});
}

Probe ffprobe(const std::string& path, const std::vector<std::string>& extraArgs)
{
    Probe p;
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    for (const char* a : {"-show_entries", "format=duration:format_tags", "-of", "default=nw=1", path.c_str()})
        argv.push_back(a);
    const RunResult r = run(argv, 30000);
    p.raw = r.out + r.err;
    if (r.exitCode != 0)
        return p;
    std::stringstream ss(r.out);
    std::string line;
    while (std::getline(ss, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "duration") {
            p.duration = std::atof(value.c_str());
            p.ok = true;
        } else if (key.rfind("TAG:", 0) == 0) {
            key = key.substr(4);
            std::transform(key.begin(), key.end(), key.begin(), ::tolower);
            p.tags[key] = value;
        }
    }
    return p;
}

// ---- fixture server ----
FixtureServer::~FixtureServer() { stop(); }

bool FixtureServer::start(int firstPort, const std::string& root, const std::string& tlsPem)
{
    root_ = root;
    tls_ = !tlsPem.empty();
    const std::string script = std::string(AUDIOTEST_SOURCE_DIR) + "/fixtureserver.py";
    port_ = startToolServer(
        proc_,
        [&](int port) {
            log_ = root + "/requests-" + std::to_string(port) + ".log";
            writeFile(log_, "");
            std::vector<std::string> argv{python(), script, "--port", std::to_string(port), "--root", root,
                                          "--log", log_, "--max-seconds", "900"};
            if (tls_)
                argv.insert(argv.end(), {"--tls", tlsPem});
            return argv;
        },
        firstPort, root);
    return port_ != 0;
}

void FixtureServer::stop() { proc_.stop(SIGTERM, 3000); }

std::string FixtureServer::url(const std::string& pathAndQuery) const
{
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> FixtureServer::requests() const
{
    std::vector<std::string> out;
    std::stringstream ss(readFile(log_));
    std::string line;
    while (std::getline(ss, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

int startToolServer(Process& proc, const std::function<std::vector<std::string>(int port)>& argv, int firstPort,
                    const std::string& logDir)
{
    const int span = kLastTestPort - kFirstTestPort + 1;
    std::string why = "no free port";
    for (int i = 0; i < span; ++i) {
        const int port = kFirstTestPort + (firstPort - kFirstTestPort + i) % span;
        if (!tcpPortFree(port))
            continue;
        const std::vector<std::string> args = argv(port);
        const std::string base = logDir + "/server-" + std::to_string(port);
        if (!proc.start(args, base + ".out", base + ".err")) {
            ADD_FAILURE() << "cannot start " << args[0] << " " << (args.size() > 1 ? args[1] : "");
            return 0;
        }
        if (waitUntil([&] { return tcpReachable("127.0.0.1", port, 200) || !proc.running(); }, 10000, 50) &&
            proc.running())
            return port;
        why = readFile(base + ".err");
        proc.stop(SIGTERM, 2000);  // lost the port to someone else in the meantime, or broken
    }
    ADD_FAILURE() << "test server did not start on 127.0.0.1:" << kFirstTestPort << "-" << kLastTestPort << ": " << why;
    return 0;
}

// ---- tags ----
std::vector<std::string> tagList(const char* tags)
{
    std::vector<std::string> out;
    if (!tags)
        return out;
    for (const char* p = tags; *p; p += std::strlen(p) + 1)
        out.emplace_back(p);
    return out;
}

static std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    const size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::map<std::string, std::string> headerMap(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> m;
    for (const std::string& l : lines) {
        const size_t colon = l.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = trim(l.substr(0, colon));
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        m[key] = trim(l.substr(colon + 1));
    }
    return m;
}

std::map<std::string, std::string> commentMap(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> m;
    for (const std::string& l : lines) {
        const size_t eq = l.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = l.substr(0, eq);
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        m[key] = l.substr(eq + 1);
    }
    return m;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& l : lines)
        s += l + "\n";
    return s;
}

std::string valueOf(const std::map<std::string, std::string>& m, const std::string& key)
{
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// ---- sound ----
static uint32_t le32(const std::string& d, size_t at)
{
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
}

bool readWav(const std::string& path, Wav& out, std::string* why)
{
    const std::string d = readFile(path);
    auto fail = [&](const char* w) {
        if (why)
            *why = w;
        return false;
    };
    if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0)
        return fail("not a RIFF/WAVE file");
    size_t at = 12;
    bool fmt = false;
    while (at + 8 <= d.size()) {
        const std::string id = d.substr(at, 4);
        uint32_t len = le32(d, at + 4);
        at += 8;
        if (id == "fmt " && at + 16 <= d.size()) {
            const int bits = uint8_t(d[at + 14]) | uint8_t(d[at + 15]) << 8;
            out.channels = uint8_t(d[at + 2]) | uint8_t(d[at + 3]) << 8;
            out.rate = int(le32(d, at + 4));
            if (bits != 16)
                return fail("not 16-bit PCM");
            fmt = true;
        } else if (id == "data") {
            if (!fmt)
                return fail("data before fmt");
            // parecord leaves a placeholder length when stopped early: take what is there.
            if (len == 0 || len == 0xffffffffu || at + len > d.size())
                len = uint32_t(d.size() - at);
            out.samples.resize(len / 2);
            std::memcpy(out.samples.data(), d.data() + at, out.samples.size() * 2);
            return true;
        }
        at += len + (len & 1);
    }
    return fail("no data chunk");
}

int peakAbs(const Wav& w, size_t fromFrame, size_t toFrame)
{
    int peak = 0;
    if (w.channels <= 0)
        return 0;
    const size_t frames = w.samples.size() / size_t(w.channels);
    for (size_t f = fromFrame; f < std::min(frames, toFrame); ++f)
        for (int c = 0; c < w.channels; ++c)
            peak = std::max(peak, std::abs(int(w.samples[f * size_t(w.channels) + size_t(c)])));
    return peak;
}

int ownSinkInput(std::string* listing)
{
    const RunResult r = run({"pactl", "list", "sink-inputs"}, 10000);
    if (listing)
        *listing = r.out + r.err;
    const std::string me = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    std::stringstream ss(r.out);
    std::string line;
    int index = -1, newest = -1;
    // Indexes only grow: the highest is the newest, not one the server is still taking down.
    while (std::getline(ss, line)) {
        if (line.rfind("Sink Input #", 0) == 0)
            index = std::atoi(line.c_str() + 12);
        else if (index >= 0 && line.find(me) != std::string::npos)
            newest = std::max(newest, index);
    }
    return newest;
}

bool MonitorRecorder::start(const std::string& wavPath)
{
    path_ = wavPath;
    // Started means: sound data reaches the file. On a loaded machine parecord itself can take
    // seconds to connect, and a sink input the server is still taking down gives a recording
    // without data; then the process's newest sink input is tried.
    const auto dataBytes = [&] {
        struct stat st {};
        return ::stat(wavPath.c_str(), &st) == 0 ? size_t(st.st_size) : size_t(0);
    };
    const size_t tenthOfASecond = 44 + 44100 * 4 / 10;
    int gone = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int index = -1;
        std::string listing;
        waitUntil([&] { return (index = ownSinkInput(&listing)) >= 0 && index != gone; }, 3000, 100);
        if (index < 0 || index == gone) {
            error_ += "this process has no (new) sink input on the PulseAudio server: nothing of it reaches the "
                      "sink. pactl list sink-inputs:\n" + listing;
            return false;
        }
        ::unlink(wavPath.c_str());
        if (!proc_.start({"parecord", "--monitor-stream=" + std::to_string(index), "--file-format=wav",
                          "--rate=44100", "--channels=2", "--format=s16le", wavPath},
                         "", wavPath + ".err")) {
            error_ = "parecord did not start";
            return false;
        }
        if (waitUntil([&] { return !proc_.running() || dataBytes() >= tenthOfASecond; }, 10000) && proc_.running())
            return true;
        proc_.stop(SIGINT, 5000);
        error_ += "parecord on sink input " + std::to_string(index) + " got no sound in 10 s: " +
                  readFile(wavPath + ".err") + "\n";
        gone = index;
    }
    return false;
}

bool MonitorRecorder::stop()
{
    proc_.stop(SIGINT, 5000);
    return fileExists(path_);
}

ToneCheck toneCheck(const std::string& wavPath, double freq, double minSpan, int maxDropouts, double skipSeconds)
{
    ToneCheck t;
    char f[32], span[32], skip[32];
    std::snprintf(f, sizeof f, "%g", freq);
    std::snprintf(span, sizeof span, "MIN_SPAN=%g", minSpan);
    std::snprintf(skip, sizeof skip, "SKIP=%g", skipSeconds);
    std::vector<std::string> env{span, skip};
    if (maxDropouts >= 0)
        env.push_back("MAX_GAPS=" + std::to_string(maxDropouts));
    const RunResult r = run({python(), toolsDir() + "/tonecheck.py", wavPath, f}, 60000, env);
    t.output = r.out + r.err;
    t.ok = r.exitCode == 0 && t.output.find("TONE_OK") != std::string::npos;
    return t;
}

// ---- syncs ----
SyncRecorder::~SyncRecorder()
{
    std::vector<DWORD> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& s : slots_)
            channels.push_back(s->channel);
    }
    for (DWORD ch : channels)
        BASS_StreamFree(ch);
}

HSYNC SyncRecorder::set(DWORD channel, DWORD type)
{
    Slot* slot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_.push_back(std::make_unique<Slot>(Slot{this, type, channel}));
        slot = slots_.back().get();
    }
    return BASS_ChannelSetSync(channel, type, 0, &SyncRecorder::proc, slot);
}

void CALLBACK SyncRecorder::proc(HSYNC, DWORD channel, DWORD data, void* user)
{
    Slot* slot = static_cast<Slot*>(user);
    SyncEvent ev;
    ev.type = slot->type;
    ev.channel = channel;
    ev.data = data;
    ev.thread = std::this_thread::get_id();
    ev.when = Clock::now();
    if (slot->type == BASS_SYNC_META) {
        const char* m = BASS_ChannelGetTags(channel, BASS_TAG_META);
        ev.text = m ? m : "";
    } else if (slot->type == BASS_SYNC_OGG_CHANGE) {
        ev.text = joinLines(tagList(BASS_ChannelGetTags(channel, BASS_TAG_OGG)));
    }
    SyncRecorder* self = slot->owner;
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->events_.push_back(ev);
    }
    self->cv_.notify_all();
}

std::vector<SyncEvent> SyncRecorder::events(DWORD type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SyncEvent> out;
    for (const SyncEvent& e : events_)
        if (e.type == type)
            out.push_back(e);
    return out;
}

size_t SyncRecorder::count(DWORD type) const { return events(type).size(); }

bool SyncRecorder::waitCount(DWORD type, size_t n, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return size_t(std::count_if(events_.begin(), events_.end(), [&](const SyncEvent& e) { return e.type == type; })) >= n;
    });
}

// ---- library helpers ----
HSTREAM openUrl(const std::string& url, DWORD flags) { return BASS_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr); }

std::string errorText(int code) { return "error code " + std::to_string(code); }

void setPlayerConfig()
{
    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, kUserAgent);
    BASS_SetConfigPtr(BASS_CONFIG_NET_PROXY, nullptr);
    BASS_SetConfigPtr(BASS_CONFIG_NET_CAFILE, nullptr);
    BASS_SetConfig(BASS_CONFIG_NET_PLAYLIST, 1);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, 0);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 3000);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, 5000);
    BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
}

std::string startLibrary(int device, bool aacDecoder)
{
    if (!BASS_Init(device, 44100, 0, nullptr, nullptr))
        return "BASS_Init(" + std::to_string(device) + "): " + errorText(BASS_ErrorGetCode());
    // HLS stations send AAC: the player loads this decoder under its Windows name too.
    if (aacDecoder && BASS_PluginLoad("bass_aac.dll", 0) == 0) {
        const std::string why = "no AAC decoder: " + errorText(BASS_ErrorGetCode());
        BASS_Free();
        return why;
    }
    setPlayerConfig();
    return std::string();
}

void stopLibrary() { BASS_Free(); }

void LibraryEnvironment::SetUp()
{
    if (device_ != 0)
        ASSERT_TRUE(std::getenv("PULSE_SERVER"))
            << "no sound server: run tests/tools/services.sh start and source its env file";
    ASSERT_TRUE(makeFixtures()) << "fixtures or fixture servers missing";
    const std::string failed = startLibrary(device_, aac_);
    ASSERT_TRUE(failed.empty()) << failed;
    started_ = true;
    ready();
}

void LibraryEnvironment::TearDown()
{
    if (started_)
        stopLibrary();
    started_ = false;
    dropFixtures();
}

int fftPeakBin(DWORD handle, float* peakValue)
{
    std::vector<float> fft(1024, 0.f);
    if (BASS_ChannelGetData(handle, fft.data(), BASS_DATA_FFT2048) == DWORD(-1))
        return -1;
    int best = 1;  // bin 0 is DC
    for (int i = 1; i < 1024; ++i)
        if (fft[size_t(i)] > fft[size_t(best)])
            best = i;
    if (peakValue)
        *peakValue = fft[size_t(best)];
    return best;
}

double floatRms(DWORD handle, int frames, int channels)
{
    std::vector<float> buf(size_t(frames) * size_t(channels), 0.f);
    const DWORD got = BASS_ChannelGetData(handle, buf.data(), DWORD(buf.size() * sizeof(float)) | BASS_DATA_FLOAT);
    if (got == DWORD(-1))
        return -1;
    const size_t n = std::min<size_t>(buf.size(), got / sizeof(float));
    if (n == 0)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(buf[i]) * buf[i];
    return std::sqrt(sum / double(n));
}

}  // namespace audiotest

// Test programs run either their tests or, with "--child NAME", one registered child routine
// (for checks that need a process of their own, such as a different environment).
int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        auto& m = audiotest::children();
        auto it = m.find(argv[2]);
        if (it == m.end()) {
            std::fprintf(stderr, "no child routine %s\n", argv[2]);
            return 100;
        }
        return it->second();
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
