/*
 * Implements named events over POSIX named semaphores: systemName builds a per-user name, open
 * creates or attaches and rejects a semaphore owned by another user or open to others, and set,
 * wait and clear keep the count at 0 or 1 by posting only when it is 0 and taking with sem_trywait
 * or sem_clockwait. waitForEither watches two events in short slices.
 */
#include "platform/os/named_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace vtl::os {
namespace {

bool usableNamePart(std::string_view text) {
    // Names are 1 to 120 characters of letters, digits, '_', '-' and '.'; anything else, including
    // '/', is refused.
    if (text.empty() || text.size() > 120) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

// Semaphores wait on CLOCK_REALTIME unless asked otherwise; deadlines here
// are monotonic so that a clock step never stretches a wait.
bool timedWait(sem_t* sem, int timeoutMs) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Example: now at 5.7 s and timeoutMs 1500 gives 6 s plus 1.2e9 ns, which the step below
    // normalises to 7.2 s.
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    // The deadline is absolute, so retrying after a signal does not extend the wait; a timeout or
    // any other error answers false.
    while (::sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool tryTake(sem_t* sem) {
    while (::sem_trywait(sem) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

std::string NamedEvent::systemName(std::string_view name) {
    if (!usableNamePart(name)) return {};
    // Example: uid 1000, scope "t1" and name "Stop" give "/vantrel-1000-t1-Stop"; an unusable
    // scope is left out.
    std::string out = "/vantrel-" + std::to_string(::getuid()) + "-";
    if (const char* scope = std::getenv("VANTREL_EVENT_SCOPE"); scope && usableNamePart(scope))
        out += std::string(scope) + "-";
    out += name;
    return out;
}

std::optional<NamedEvent> NamedEvent::open(std::string_view name, Open how, std::string* why) {
    const std::string system = systemName(name);
    if (system.empty()) {
        if (why) *why = "not a usable event name";
        return std::nullopt;
    }
    sem_t* sem = how == Open::CreateIfMissing ? ::sem_open(system.c_str(), O_CREAT, 0600, 0)
                                              : ::sem_open(system.c_str(), 0);
    if (sem == SEM_FAILED) {
        if (why) *why = system + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The name space is shared by every user: an event someone else made
    // under our name could be set by them, so it is not ours to use.
    struct stat info {};
    // glibc keeps named semaphores as files "sem.<name>" under /dev/shm, so the owner and mode are
    // read from there.
    const std::string file = "/dev/shm/sem." + system.substr(1);
    if (::stat(file.c_str(), &info) == 0 &&
        (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)) {
        ::sem_close(sem);
        if (why) *why = system + ": made by another user or open to others";
        return std::nullopt;
    }
    return NamedEvent(sem, std::string(name));
}

bool NamedEvent::remove(std::string_view name) {
    const std::string system = systemName(name);
    return !system.empty() && ::sem_unlink(system.c_str()) == 0;
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : sem_(std::exchange(other.sem_, nullptr)), name_(std::move(other.name_)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        if (sem_) ::sem_close(sem_);
        sem_ = std::exchange(other.sem_, nullptr);
        name_ = std::move(other.name_);
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    if (sem_) ::sem_close(sem_);
}

void NamedEvent::set() {
    if (!isSet()) ::sem_post(sem_);
}

void NamedEvent::clear() {
    // Takes counts until sem_trywait fails, so a count of two left by racing setters is cleared as
    // well.
    while (tryTake(sem_)) {
    }
}

bool NamedEvent::wait(int timeoutMs) {
    // Zero or a negative timeout only looks, taking the event if it is up.
    return timeoutMs > 0 ? timedWait(sem_, timeoutMs) : tryTake(sem_);
}

bool NamedEvent::isSet() const {
    int value = 0;
    return ::sem_getvalue(sem_, &value) == 0 && value > 0;
}

int waitForEither(NamedEvent& first, NamedEvent& second, int timeoutMs) {
    // A semaphore cannot be polled beside another, so the wait sleeps on the
    // first in slices and looks at the second between them.
    constexpr int kSliceMs = 20;
    // Example: with 100 ms both events are looked at, then first is waited on for up to 20 ms,
    // repeating until the time is spent; a final pass still looks at both before returning -1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (first.wait(0)) return 0;
        if (second.wait(0)) return 1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return -1;
        if (first.wait(int(std::min<long long>(left, kSliceMs)))) return 0;
    }
}

}  // namespace vtl::os
