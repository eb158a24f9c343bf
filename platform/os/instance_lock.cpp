/*
 * Implements cross-process single-instance locks as an exclusive flock on "<name>.lock": take
 * keeps the locked descriptor inside the returned InstanceLock, and isHeld probes another
 * process's hold with a momentary shared lock.
 */
#include "platform/os/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "platform/os/suite_folder.h"

namespace vtl::os {
namespace fs = std::filesystem;

fs::path InstanceLock::fileFor(const fs::path& folder, std::string_view name) {
    return folder / (std::string(name) + ".lock");
}

std::optional<InstanceLock> InstanceLock::take(std::string_view name, std::string* why) {
    return take(runtimeFolder(), name, why);
}

std::optional<InstanceLock> InstanceLock::take(const fs::path& folder, std::string_view name,
                                               std::string* why) {
    const fs::path file = fileFor(folder, name);
    // O_NOFOLLOW makes the open fail when the lock path is a symlink; mode 0600 applies only when
    // the file is created here.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        if (why) *why = file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    int result;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (why) *why = errno == EWOULDBLOCK ? "held by another process" : std::strerror(errno);
        return std::nullopt;
    }
    return InstanceLock(std::move(fd));
}

bool InstanceLock::isHeld(std::string_view name) {
    return isHeld(runtimeFolder(), name);
}

bool InstanceLock::isHeld(const fs::path& folder, std::string_view name) {
    const fs::path file = fileFor(folder, name);
    // Without O_CREAT a missing file answers false; closing fd on return drops the probe's own
    // lock.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return false;
    int result;
    do {
        result = ::flock(fd.get(), LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Only an exclusive holder makes the shared attempt fail with EWOULDBLOCK; any other error
    // also answers false.
    return result != 0 && errno == EWOULDBLOCK;
}

}  // namespace vtl::os
