/*
 * Starts a program by absolute path with posix_spawn and keeps the child's pid. reap is the one
 * place that calls waitpid, and it records the status; running, waitFor, killNow and stop are
 * built on it. A move hands the pid over and leaves -1 behind, so only one object ever signals or
 * reaps a given child. programFolder finds sibling programs through an environment override or the
 * executable's folder.
 */
#include "platform/os/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/os/named_event.h"
#include "platform/os/suite_folder.h"

extern char** environ;

namespace vtl::os {
namespace fs = std::filesystem;

fs::path programFolder() {
    // The override is used only when it is non-empty, absolute and an existing directory;
    // otherwise the executable's folder is used.
    if (const char* path = std::getenv("VANTREL_PROGRAM_PATH"); path && *path) {
        const fs::path folder(path);
        std::error_code ec;
        if (folder.is_absolute() && fs::is_directory(folder, ec)) return folder;
    }
    return executableFolder();
}

fs::path siblingProgram(const std::string& name) {
    return programFolder() / name;
}

std::optional<ChildProcess> ChildProcess::start(const fs::path& program,
                                                const std::vector<std::string>& args,
                                                std::string* why,
                                                const std::vector<std::string>* environment) {
    if (!program.is_absolute()) {
        if (why) *why = program.string() + ": not an absolute path";
        return std::nullopt;
    }
    // argv needs writable char pointers. The copies keep the strings alive until posix_spawn
    // returns, and argv0 also serves as the path.
    std::vector<char*> argv;
    std::string argv0 = program.string();
    argv.push_back(argv0.data());
    std::vector<std::string> argsCopy = args;
    for (std::string& arg : argsCopy)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> envCopy;
    std::vector<char*> envp;
    // Without `environment` the child inherits this process's environment.
    char** env = environ;
    if (environment) {
        envCopy = *environment;
        for (std::string& entry : envCopy)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    // The child starts with default signal actions and nothing blocked, even
    // when this process blocks signals to read them from a signalfd.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none, all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &all);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn searches no PATH, hence the absolute-path rule. It returns its error number
    // instead of setting errno, so strerror takes `error`.
    const int error = ::posix_spawn(&pid, argv0.c_str(), nullptr, &attr, argv.data(), env);
    ::posix_spawnattr_destroy(&attr);
    if (error != 0) {
        if (why) *why = argv0 + ": " + std::strerror(error);
        return std::nullopt;
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The child this object held is killed and reaped before another is taken over.
        killNow();
        pid_ = std::exchange(other.pid_, -1);
        status_ = other.status_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    killNow();
}

void ChildProcess::killNow() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

bool ChildProcess::reap(bool block) {
    // A moved-from object (pid -1) or an already reaped child counts as ended.
    if (pid_ <= 0 || status_) return true;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        status_ = status;
        return true;
    }
    if (result < 0) {
        // Someone else reaped it (or it was never ours): there is nothing left
        // to signal, and signalling the pid could reach a stranger.
        status_ = -1;
        return true;
    }
    // waitpid returned 0 under WNOHANG: the child still runs.
    return false;
}

bool ChildProcess::running() {
    return !reap(false);
}

std::optional<int> ChildProcess::waitFor(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polling sleeps 1, 2, 4, 8 and then 10 ms each time, never past the deadline; with a timeout
    // of 0, one look is made and then nothing is returned.
    auto pause = std::chrono::milliseconds(1);
    while (!reap(false)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    // The status is -1 when the child was reaped elsewhere.
    return status_;
}

ChildProcess::Ended ChildProcess::stop(NamedEvent* request, StopBounds bounds) {
    // running() also reaps a child that has already ended, so no signal goes to a pid that is no
    // longer ours.
    if (!running()) return Ended::AlreadyGone;
    if (request) {
        request->set();
        if (waitFor(bounds.requestMs)) return Ended::OnRequest;
    }
    // Our own child, not yet reaped: its pid cannot have been reused.
    ::kill(pid_, SIGTERM);
    if (waitFor(bounds.terminateMs)) return Ended::Terminated;
    // SIGKILL, then a blocking reap, so the child is gone when this returns.
    killNow();
    return Ended::Killed;
}

}  // namespace vtl::os
