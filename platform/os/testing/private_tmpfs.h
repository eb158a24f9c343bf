#pragma once
// Test support: a small real filesystem that fills up. Call in a child
// process (after fork, before any thread): the child becomes root of a
// private user and mount namespace and mounts a tmpfs of `size` at
// `mountPoint`. False, with the reason, where the system refuses that.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

namespace vtl::os::testing {

inline bool writeProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

inline bool mountPrivateTmpfs(const std::filesystem::path& mountPoint, const char* size,
                              std::string* why) {
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
        !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) !=
            0) {
        if (why) *why = std::string("no private tmpfs here: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Runs `body` in a forked child and hands its trivially copyable result back;
// nothing when the child died before it could answer.
template <class Body>
auto resultOfChild(Body body) -> std::optional<decltype(body())> {
    using Outcome = decltype(body());
    static_assert(std::is_trivially_copyable_v<Outcome>);
    int channel[2];
    if (::pipe(channel) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(channel[0]);
        const Outcome out = body();
        (void)!::write(channel[1], &out, sizeof out);
        ::_exit(0);
    }
    ::close(channel[1]);
    Outcome out;
    const ssize_t got = ::read(channel[0], &out, sizeof out);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != ssize_t(sizeof out)) return std::nullopt;
    return out;
}

}  // namespace vtl::os::testing
