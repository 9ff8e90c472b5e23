// Visualization plug-ins (BASS_SFX_Plugin*). Each instance is the child program sonetra-vis, which
// owns one preset renderer and one window for its whole life; freeing the instance ends the
// program. The renderer cannot be created twice in one process without corrupting its heap, and a
// preset that crashes it must not take the player along, hence a process per instance.
//
// The child's standard input is one end of a local packet socket. Each packet is a 4-byte command
// ("SHOW", "HIDE") or "PCM " followed by interleaved 44100 Hz stereo float frames. Every render
// hands over the frames the stream played since the previous render, on the caller's thread,
// without blocking: when the child does not read (busy, hung or gone) the packet is dropped.
// Closing our end tells the child to exit.
#include "bass.h"

#include "channel.h"
#include "config.h"
#include "threadname.h"
#include "errors.h"
#include "log.h"
#include "programpath.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace sa {

namespace {

constexpr const char* kProgramName = "sonetra-vis";
constexpr int kDefaultWidth = 400;
constexpr int kDefaultHeight = 300;
constexpr size_t kMaxFramesPerRender = History::kFrames;

bool hasPresetExtension(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot && (strcasecmp(dot, ".milk") == 0 || strcasecmp(dot, ".prjm") == 0);
}

int presetSeen(const char* path, const struct stat* st, int type, struct FTW*)
{
    (void)st;
    return type == FTW_F && hasPresetExtension(path) ? 1 : 0;
}

// BASS_OK when the path is a preset file or a folder holding at least one (symbolic links to
// folders are not followed, so a loop cannot keep the walk going).
int checkPresetPath(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return BASS_ERROR_FILEOPEN;
    if (S_ISREG(st.st_mode))
        return hasPresetExtension(path) ? BASS_OK : BASS_ERROR_FILEFORM;
    if (S_ISDIR(st.st_mode))
        return nftw(path, presetSeen, 16, FTW_PHYS) == 1 ? BASS_OK : BASS_ERROR_FILEFORM;
    return BASS_ERROR_FILEFORM;
}

// The child beside the running program (a build tree, an installed bin folder), else in PATH.
std::string findProgram()
{
    const std::string folder = programFolder();
    if (!folder.empty() && isExecutable(folder + "/" + kProgramName))
        return folder + "/" + kProgramName;
    return findInPath(kProgramName);
}

class Plugin {
public:
    Plugin(pid_t pid, int socket) : pid_(pid), socket_(socket), lastRender_(std::chrono::steady_clock::now()) {}
    ~Plugin() { end(); }

    std::mutex mutex;  // held by every call on the instance
    HSTREAM stream = 0;

    // False once the child is gone (it exited, crashed or closed its input).
    bool alive()
    {
        reapIfExited();
        return pid_ > 0 && socket_ >= 0;
    }

    bool command(const char tag[4])
    {
        lastRender_ = std::chrono::steady_clock::now();
        return send(tag, 4);
    }

    // Sends the frames played since the last call (at most the history's length). False when the
    // child is gone; a packet the child has no room for is dropped.
    bool sendNewest(const Channel& channel)
    {
        auto now = std::chrono::steady_clock::now();
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - lastRender_).count();
        lastRender_ = now;
        size_t frames = static_cast<size_t>(std::min<long long>(elapsed * kRate / 1000000, kMaxFramesPerRender));
        if (frames == 0)
            return alive();
        packet_.resize(1 + frames * kChannels);
        memcpy(packet_.data(), "PCM ", 4);
        channel.history.latest(packet_.data() + 1, frames);
        return send(packet_.data(), packet_.size() * sizeof(float));
    }

    // Ends the child at once (it keeps nothing worth saving, and its window must not linger next
    // to a new one). Reaping a child the kernel is slow to clear is left to a thread, so that the
    // caller is not held up.
    void end()
    {
        if (socket_ >= 0) {
            close(socket_);
            socket_ = -1;
        }
        if (pid_ <= 0 || reapIfExited())
            return;
        kill(pid_, SIGKILL);
        for (int i = 0; i < 10; ++i) {
            if (reapIfExited(false))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::thread(reapLater, pid_).detach();
        pid_ = -1;
    }

private:
    bool send(const void* data, size_t size)
    {
        if (!alive())
            return false;
        // Never blocks, never raises SIGPIPE in the player.
        ssize_t n = ::send(socket_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS)
            return true;
        logLine("the visualizer stopped reading: %s", strerror(errno));
        close(socket_);
        socket_ = -1;
        return false;
    }

    static void reapLater(pid_t pid)
    {
        nameThisThread("sa-vis-reap");
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    bool reapIfExited(bool report = true)
    {
        if (pid_ <= 0)
            return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return false;
        if (report && WIFSIGNALED(status))
            logLine("the visualizer (pid %d) ended by signal %d", static_cast<int>(pid_), WTERMSIG(status));
        else if (report)
            logLine("the visualizer (pid %d) exited with status %d", static_cast<int>(pid_), WEXITSTATUS(status));
        pid_ = -1;
        return true;
    }

    pid_t pid_;
    int socket_;
    std::chrono::steady_clock::time_point lastRender_;
    std::vector<float> packet_;  // the tag's 4 bytes take the first float's place
};

std::mutex pluginsMutex;
std::unordered_map<HSFX, std::shared_ptr<Plugin>> plugins;

std::shared_ptr<Plugin> findPlugin(HSFX handle)
{
    std::lock_guard<std::mutex> lock(pluginsMutex);
    auto it = plugins.find(handle);
    if (it == plugins.end()) {
        setError(BASS_ERROR_HANDLE);
        return nullptr;
    }
    return it->second;
}

// Starts the program with the socket as its standard input; -1 with errno set on failure.
pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, int& ourEnd)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
        return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        errno = rc;
        return -1;
    }
    ourEnd = fds[0];
    return pid;
}

}  // namespace

}  // namespace sa

using namespace sa;

extern "C" {

HSFX BASS_SFX_PluginCreate(const char* file, void* window, int width, int height, DWORD flags)
{
    (void)window;
    (void)flags;
    if (!file || !*file)
        return fail<HSFX>(BASS_ERROR_FILEOPEN, 0);
    int check = checkPresetPath(file);
    if (check != BASS_OK) {
        logLine("\"%s\" is %s", file, check == BASS_ERROR_FILEOPEN ? "not there" : "neither a preset nor a folder of presets");
        return fail<HSFX>(check, 0);
    }
    std::string program = findProgram();
    if (program.empty()) {
        logLine("%s not found beside the player or in PATH", kProgramName);
        return fail<HSFX>(BASS_ERROR_FILEOPEN, 0);
    }
    std::vector<std::string> args = {program, "--preset", file,
                                     "--size", std::to_string(width > 0 ? width : kDefaultWidth) + "x"
                                                   + std::to_string(height > 0 ? height : kDefaultHeight)};
    int socket = -1;
    pid_t pid = spawnChild(program, args, socket);
    if (pid < 0) {
        logLine("cannot start %s: %s", program.c_str(), strerror(errno));
        return fail<HSFX>(BASS_ERROR_CREATE, 0);
    }
    HSFX handle = newHandle();
    {
        std::lock_guard<std::mutex> lock(pluginsMutex);
        plugins.emplace(handle, std::make_shared<Plugin>(pid, socket));
    }
    logLine("visualizer %s started (pid %d) on \"%s\"", program.c_str(), static_cast<int>(pid), file);
    return succeed(handle);
}

BOOL BASS_SFX_PluginSetStream(HSFX handle, HSTREAM stream)
{
    std::shared_ptr<Plugin> plugin = findPlugin(handle);
    if (!plugin)
        return FALSE;
    std::lock_guard<std::mutex> lock(plugin->mutex);
    plugin->stream = stream;
    return succeed(TRUE);
}

BOOL BASS_SFX_PluginStart(HSFX handle)
{
    std::shared_ptr<Plugin> plugin = findPlugin(handle);
    if (!plugin)
        return FALSE;
    std::lock_guard<std::mutex> lock(plugin->mutex);
    return plugin->command("SHOW") ? succeed(TRUE) : fail(BASS_ERROR_ENDED, FALSE);
}

BOOL BASS_SFX_PluginStop(HSFX handle)
{
    std::shared_ptr<Plugin> plugin = findPlugin(handle);
    if (!plugin)
        return FALSE;
    std::lock_guard<std::mutex> lock(plugin->mutex);
    return plugin->command("HIDE") ? succeed(TRUE) : fail(BASS_ERROR_ENDED, FALSE);
}

BOOL BASS_SFX_PluginRender(HSFX handle, HSTREAM stream, void* dc)
{
    (void)dc;
    std::shared_ptr<Plugin> plugin = findPlugin(handle);
    if (!plugin)
        return FALSE;
    std::lock_guard<std::mutex> lock(plugin->mutex);
    if (!plugin->alive())
        return fail(BASS_ERROR_ENDED, FALSE);
    if (stream)
        plugin->stream = stream;
    std::shared_ptr<Channel> channel = findChannel(plugin->stream);
    if (!channel)
        return FALSE;
    if (channel->decodeOnly())
        return fail(BASS_ERROR_NOTAVAIL, FALSE);  // nothing of it is played here
    return plugin->sendNewest(*channel) ? succeed(TRUE) : fail(BASS_ERROR_ENDED, FALSE);
}

BOOL BASS_SFX_PluginFree(HSFX handle)
{
    std::shared_ptr<Plugin> plugin;
    {
        std::lock_guard<std::mutex> lock(pluginsMutex);
        auto it = plugins.find(handle);
        if (it == plugins.end())
            return fail(BASS_ERROR_HANDLE, FALSE);
        plugin = std::move(it->second);
        plugins.erase(it);
    }
    std::lock_guard<std::mutex> lock(plugin->mutex);
    plugin->end();
    return succeed(TRUE);
}

}  // extern "C"
