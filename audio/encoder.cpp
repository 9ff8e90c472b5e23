// The encoder thread owns the pipe into the encoder program and the program's process: it writes
// a WAV header and then the queued 16-bit PCM into the program's standard input, and reaps the
// program when the input is closed. The program is started without a shell: the command line is
// split into arguments with the player's own quoting rules, so a value never adds an argument.
#include "encoder.h"

#include "channel.h"
#include "config.h"
#include "errors.h"
#include "log.h"
#include "parsers.h"
#include "programpath.h"
#include "threadname.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace sa {

namespace {

constexpr size_t kQueueSeconds = 8;
constexpr auto kExitWait = std::chrono::seconds(10);
// How long the library's release waits for encoders still closing before it kills their programs:
// quitting must not hang on an encoder that stalls.
constexpr auto kReleaseWait = std::chrono::seconds(3);

std::string canonicalFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (realpath(folder.empty() ? "/" : folder.c_str(), resolved))
        return resolved;
    std::string plain;  // a folder that does not exist: compare its text without doubled slashes
    for (char c : folder)
        if (c != '/' || plain.empty() || plain.back() != '/')
            plain.push_back(c);
    while (plain.size() > 1 && plain.back() == '/')
        plain.pop_back();
    return plain;
}

// The encoder named on the command line. A bare name is looked up in the running program's folder,
// then in PATH. A path is used as it is; only when it names the running program's own folder (the
// player writes "<its folder>//lame") and the program is not there, PATH is searched too, so that
// an installed encoder serves a player that ships without one.
std::string resolveProgram(const std::string& named)
{
    size_t slash = named.rfind('/');
    std::string name = named.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..")
        return std::string();
    std::string folder = programFolder();
    if (slash != std::string::npos) {
        if (isExecutable(named))
            return named;
        if (folder.empty() || canonicalFolder(named.substr(0, slash)) != canonicalFolder(folder))
            return std::string();
    } else if (!folder.empty() && isExecutable(folder + "/" + name)) {
        return folder + "/" + name;
    }
    return findInPath(name);
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A streamed WAV header: the lengths are unknown, so both hold the 0xFFFFFFFF placeholder; lame
// and other readers then take the data until their input closes.
std::vector<uint8_t> wavHeader(bool asFloat)
{
    const uint16_t bits = asFloat ? 32 : 16;
    const uint16_t blockAlign = static_cast<uint16_t>(kChannels * bits / 8);
    std::vector<uint8_t> h;
    for (char c : std::string("RIFF"))
        h.push_back(static_cast<uint8_t>(c));
    put32(h, 0xFFFFFFFFu);
    for (char c : std::string("WAVEfmt "))
        h.push_back(static_cast<uint8_t>(c));
    put32(h, 16);
    put16(h, asFloat ? 3 : 1);
    put16(h, kChannels);
    put32(h, kRate);
    put32(h, kRate * blockAlign);
    put16(h, blockAlign);
    put16(h, bits);
    for (char c : std::string("data"))
        h.push_back(static_cast<uint8_t>(c));
    put32(h, 0xFFFFFFFFu);
    return h;
}

void forgetEncoder(HENCODE handle);
class ProgramEncoder;
void closeInBackground(std::shared_ptr<ProgramEncoder> encoder);

class ProgramEncoder : public Encoder, public std::enable_shared_from_this<ProgramEncoder> {
public:
    ProgramEncoder(HENCODE handle, DWORD source, bool autoFree, bool asFloat, bool header, pid_t pid, int fd)
        : handle_(handle), source_(source), autoFree_(autoFree), asFloat_(asFloat), pid_(pid), fd_(fd)
    {
        queue_.resize(kQueueSeconds * kRate * kChannels * (asFloat ? 4 : 2));
        if (header)
            pending_ = wavHeader(asFloat);
    }

    ~ProgramEncoder() override { stop(); }

    void start() { thread_ = std::thread(&ProgramEncoder::run, this); }

    void feed(const float* frames, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || broken_)
            return;
        const size_t sampleBytes = asFloat_ ? 4 : 2;
        size_t samples = count * kChannels;
        size_t room = (queue_.size() - fill_) / sampleBytes;
        if (samples > room) {
            if (!overflowLogged_)
                logLine("the encoder cannot keep up; sound is dropped");
            overflowLogged_ = true;
            samples = room;
        }
        for (size_t i = 0; i < samples; ++i) {
            uint8_t bytes[4];
            if (asFloat_) {
                memcpy(bytes, &frames[i], 4);
            } else {
                auto v = static_cast<int16_t>(std::lrint(std::clamp(frames[i], -1.0f, 1.0f) * 32767.0f));
                bytes[0] = static_cast<uint8_t>(v);
                bytes[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
            }
            for (size_t b = 0; b < sampleBytes; ++b)
                queue_[(head_ + fill_ + b) % queue_.size()] = bytes[b];
            fill_ += sampleBytes;
        }
        wake_.notify_one();
    }

    void sourceFreed() override
    {
        // Without BASS_ENCODE_AUTOFREE the encoder would outlive its source; with nothing left to
        // feed it, it is finished either way, and its handle goes with it. Whoever freed the
        // stream (the GUI thread, as a rule) does not wait for the program to finish its file.
        forgetEncoder(handle_);
        closeInBackground(shared_from_this());
    }

    // A close still waiting for the program gives up now and kills it.
    void hurry()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hurried_ = true;
        }
        writerDone_.notify_all();
    }

    // Closes the program's input after what is queued, and waits for the program to exit.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        std::lock_guard<std::mutex> join(joinMutex_);
        // A program that stopped reading without exiting leaves the writer blocked in write() for
        // good: after the time-out the program is killed, which fails that write with EPIPE.
        const auto deadline = std::chrono::steady_clock::now() + kExitWait;
        bool written;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            written = writerDone_.wait_until(
                lock, deadline, [&] { return writerFinished_ || hurried_ || !thread_.joinable(); });
            written = written && !hurried_;
        }
        if (!written && pid_ > 0) {
            logLine("the encoder program stopped reading its input and did not exit; killed");
            kill(pid_, SIGKILL);
        }
        if (thread_.joinable())
            thread_.join();
        reap(deadline);
    }

    bool active()
    {
        std::lock_guard<std::mutex> join(joinMutex_);
        if (pid_ > 0) {
            int status;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                logLine("the encoder program exited with status %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return pid_ > 0 && !stopping_ && !broken_;
    }

    HENCODE handle() const { return handle_; }
    DWORD source() const { return source_; }
    bool autoFree() const { return autoFree_; }

private:
    void run()
    {
        nameThisThread("sa-encode");
        feedProgram();
    }

    void feedProgram()
    {
        // A program that exits early closes the pipe: write() then fails with EPIPE instead of
        // killing the process with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        if (!pending_.empty() && !writeAll(pending_.data(), pending_.size()))
            markBroken();
        std::vector<uint8_t> chunk(64 * 1024);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return fill_ > 0 || stopping_ || broken_; });
            if (broken_ || (stopping_ && fill_ == 0))
                break;
            size_t n = std::min(fill_, chunk.size());
            for (size_t i = 0; i < n; ++i)
                chunk[i] = queue_[(head_ + i) % queue_.size()];
            head_ = (head_ + n) % queue_.size();
            fill_ -= n;
            lock.unlock();
            bool ok = writeAll(chunk.data(), n);
            lock.lock();
            if (!ok) {
                broken_ = true;
                break;
            }
        }
        lock.unlock();
        close(fd_);
        fd_ = -1;
        {
            std::lock_guard<std::mutex> done(mutex_);
            writerFinished_ = true;
        }
        writerDone_.notify_all();
        // Consume the SIGPIPE a failed write left pending for this thread.
        timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
    }

    bool writeAll(const uint8_t* data, size_t size)
    {
        while (size > 0) {
            ssize_t n = write(fd_, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                logLine("the encoder program stopped reading its input: %s", strerror(errno));
                return false;
            }
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    void markBroken()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
    }

    // Waits for the program to exit until `deadline`, then kills it.
    void reap(std::chrono::steady_clock::time_point deadline)
    {
        if (fd_ >= 0) {  // never started
            close(fd_);
            fd_ = -1;
        }
        if (pid_ <= 0)
            return;
        int status = 0;
        for (;;) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno != EINTR))
                break;
            bool hurried;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                hurried = hurried_;
            }
            if (hurried || std::chrono::steady_clock::now() >= deadline) {
                logLine("the encoder program did not exit; killed");
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    const HENCODE handle_;
    const DWORD source_;
    const bool autoFree_;
    const bool asFloat_;
    pid_t pid_;
    int fd_;
    std::vector<uint8_t> pending_;  // the WAV header

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<uint8_t> queue_;
    size_t head_ = 0;
    size_t fill_ = 0;
    bool stopping_ = false;
    bool broken_ = false;
    bool overflowLogged_ = false;
    bool writerFinished_ = false;
    bool hurried_ = false;
    std::condition_variable writerDone_;

    std::mutex joinMutex_;
    std::thread thread_;
};

std::mutex encodersMutex;
std::unordered_map<HENCODE, std::shared_ptr<ProgramEncoder>> encoders;

void forgetEncoder(HENCODE handle)
{
    std::lock_guard<std::mutex> lock(encodersMutex);
    encoders.erase(handle);
}

std::shared_ptr<ProgramEncoder> findEncoder(HENCODE handle)
{
    std::lock_guard<std::mutex> lock(encodersMutex);
    auto it = encoders.find(handle);
    return it == encoders.end() ? nullptr : it->second;
}

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (strncmp(*e, "LC_ALL=", 7) != 0)
            env.emplace_back(*e);
    // lame converts its tag texts from the locale; only a UTF-8 locale keeps non-ASCII titles.
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

// Starts the program with a pipe on its standard input. Returns the pid, or -1 with errno set.
pid_t spawnWithPipe(const std::string& program, const std::vector<std::string>& args, int& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no socket or file of ours leaks
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        errno = rc;
        return -1;
    }
    writeEnd = fds[1];
    return pid;
}

// Encoders whose programs are finishing their files on threads of their own.
std::mutex closingMutex;
std::condition_variable closingChanged;
std::vector<std::shared_ptr<ProgramEncoder>> closing;

void closeInBackground(std::shared_ptr<ProgramEncoder> encoder)
{
    {
        std::lock_guard<std::mutex> lock(closingMutex);
        closing.push_back(encoder);
    }
    std::thread([encoder] {
        markLibraryThread();
        nameThisThread("sa-encode-close");
        encoder->stop();
        // Notified under the lock: the release may end the process as soon as it wakes.
        std::lock_guard<std::mutex> lock(closingMutex);
        closing.erase(std::remove(closing.begin(), closing.end(), encoder), closing.end());
        closingChanged.notify_all();
    }).detach();
}

// Takes the encoder off the list and off its channel, so that no more sound reaches it; null when
// no encoder has that handle.
std::shared_ptr<ProgramEncoder> detachEncoder(DWORD handle)
{
    std::shared_ptr<ProgramEncoder> encoder;
    {
        std::lock_guard<std::mutex> lock(encodersMutex);
        auto it = encoders.find(handle);
        if (it == encoders.end())
            return nullptr;
        encoder = it->second;
        encoders.erase(it);
    }
    if (std::shared_ptr<Channel> channel = findChannel(encoder->source())) {
        std::lock_guard<std::mutex> lock(channel->encoderMutex);
        auto& list = channel->encoders;
        list.erase(std::remove(list.begin(), list.end(), std::static_pointer_cast<Encoder>(encoder)), list.end());
    }
    return encoder;
}

}  // namespace

void stopAllEncoders()
{
    std::vector<std::shared_ptr<ProgramEncoder>> all;
    {
        std::lock_guard<std::mutex> lock(encodersMutex);
        for (auto& entry : encoders)
            all.push_back(entry.second);
        encoders.clear();
    }
    for (auto& encoder : all)
        closeInBackground(std::move(encoder));
    std::unique_lock<std::mutex> lock(closingMutex);
    if (!closingChanged.wait_for(lock, kReleaseWait, [] { return closing.empty(); })) {
        logLine("%zu encoder program(s) still finishing their files; killed", closing.size());
        for (const auto& encoder : closing)
            encoder->hurry();
        closingChanged.wait(lock, [] { return closing.empty(); });
    }
}

}  // namespace sa

using namespace sa;

extern "C" {

HENCODE BASS_Encode_Start(DWORD handle, const char* cmdline, DWORD flags, void* proc, void* user)
{
    (void)user;
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return 0;
    if (!cmdline)
        return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
    if (proc) {
        logLine("encoder output callbacks are not available; the program must write its own file");
        return fail<HENCODE>(BASS_ERROR_NOTAVAIL, 0);
    }
    DWORD format = flags & 0xF;
    if (format != 0 && format != BASS_ENCODE_FP_16BIT && format != BASS_ENCODE_FP_32BIT && format != BASS_ENCODE_NOHEAD
        && format != (BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_16BIT) && format != (BASS_ENCODE_NOHEAD | BASS_ENCODE_FP_32BIT))
        return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
    const bool asFloat = (flags & 0xE) != BASS_ENCODE_FP_16BIT;
    std::vector<std::string> args;
    if (!splitCommandLine(cmdline, args))
        return fail<HENCODE>(BASS_ERROR_ILLPARAM, 0);
    std::string program = resolveProgram(args[0]);
    if (program.empty()) {
        logLine("encoder program \"%s\" not found", args[0].c_str());
        return fail<HENCODE>(BASS_ERROR_FILEOPEN, 0);
    }
    int fd = -1;
    pid_t pid = spawnWithPipe(program, args, fd);
    if (pid < 0) {
        logLine("cannot start %s: %s", program.c_str(), strerror(errno));
        return fail<HENCODE>(BASS_ERROR_FILEOPEN, 0);
    }
    auto encoder = std::make_shared<ProgramEncoder>(newHandle(), handle, (flags & BASS_ENCODE_AUTOFREE) != 0, asFloat,
                                                    !(flags & BASS_ENCODE_NOHEAD), pid, fd);
    encoder->start();
    {
        std::lock_guard<std::mutex> lock(encodersMutex);
        encoders.emplace(encoder->handle(), encoder);
    }
    {
        std::lock_guard<std::mutex> lock(channel->encoderMutex);
        channel->encoders.push_back(encoder);
    }
    logLine("encoder %s started (pid %d)", program.c_str(), static_cast<int>(pid));
    return succeed(encoder->handle());
}

BOOL BASS_Encode_StopEx(DWORD handle, BOOL queue)
{
    if (!queue)
        return BASS_Encode_Stop(handle);
    std::shared_ptr<ProgramEncoder> encoder = detachEncoder(handle);
    if (!encoder)
        return fail(BASS_ERROR_HANDLE, FALSE);
    closeInBackground(std::move(encoder));
    return succeed(TRUE);
}

BOOL BASS_Encode_Stop(DWORD handle)
{
    std::shared_ptr<ProgramEncoder> encoder = detachEncoder(handle);
    if (!encoder) {
        // BASS also accepts the source channel: stop all of its encoders.
        std::shared_ptr<Channel> channel = findChannel(handle);
        if (!channel)
            return FALSE;
        std::vector<std::shared_ptr<Encoder>> list;
        {
            std::lock_guard<std::mutex> lock(channel->encoderMutex);
            list.swap(channel->encoders);
        }
        for (const auto& e : list) {
            auto program = std::static_pointer_cast<ProgramEncoder>(e);
            {
                std::lock_guard<std::mutex> lock(encodersMutex);
                encoders.erase(program->handle());
            }
            program->stop();
        }
        return succeed(TRUE);
    }
    encoder->stop();
    return succeed(TRUE);
}

DWORD BASS_Encode_IsActive(DWORD handle)
{
    std::shared_ptr<ProgramEncoder> encoder = findEncoder(handle);
    if (!encoder)
        return fail<DWORD>(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    return succeed<DWORD>(encoder->active() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED);
}

}  // extern "C"
