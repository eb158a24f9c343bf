/*
 * Ties the space manager's life to a running manager. connect opens the manager's two events,
 * checks its instance locks and blocks SIGTERM and SIGINT into a signalfd. waitForStop then looks
 * at all three sources in short slices until one fires or the timeout runs out. Once it has
 * reported a stop, it keeps reporting it.
 */
#include "spacemgr/core/manager_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/os/instance_lock.h"

namespace vtl::spacemgr {
namespace {

using Clock = std::chrono::steady_clock;
// Looking at the locks takes a shared lock for an instant; a few looks a
// second find a crashed manager soon enough.
constexpr auto kAliveCheckInterval = std::chrono::milliseconds(250);
// The longest stretch the events are waited on before the signals and the
// locks are looked at again.
constexpr int kSliceMs = 50;

os::UniqueFd watchTerminationSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGINT);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    return os::UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

}  // namespace

bool ManagerLink::managerAlive() {
    return os::InstanceLock::isHeld(os::InstanceLock::kManagerFirst) ||
           os::InstanceLock::isHeld(os::InstanceLock::kManagerSecond);
}

std::optional<ManagerLink> ManagerLink::connect(Refusal* refusal) {
    auto settingChanged = os::NamedEvent::open(os::NamedEvent::kManagerSettingChanged,
                                               os::NamedEvent::Open::ExistingOnly);
    if (!settingChanged) {
        *refusal = Refusal::NoManager;
        return std::nullopt;
    }
    auto terminating = os::NamedEvent::open(os::NamedEvent::kManagerTerminating,
                                            os::NamedEvent::Open::ExistingOnly);
    if (!terminating) {
        *refusal = Refusal::NoTerminate;
        return std::nullopt;
    }
    // Events outlive the manager that made them.
    if (!managerAlive()) {
        *refusal = Refusal::NoManager;
        return std::nullopt;
    }
    os::UniqueFd signals = watchTerminationSignals();
    if (!signals) {
        *refusal = Refusal::NoSignals;
        return std::nullopt;
    }
    ManagerLink link(std::move(*settingChanged), std::move(*terminating), std::move(signals));
    // The locks were just checked, so the next look at them is due a quarter second later.
    link.nextAliveCheck_ = Clock::now() + kAliveCheckInterval;
    return link;
}

bool ManagerLink::lookOnce(int eventWaitMs) {
    // A set event returns at once; otherwise the signalfd is tested without waiting.
    if (os::waitForEither(terminating_, settingChanged_, eventWaitMs) >= 0) return true;
    pollfd wait{signals_.get(), POLLIN, 0};
    if (::poll(&wait, 1, 0) > 0) {
        signalfd_siginfo info{};
        // Reading consumes the pending signal; only a whole siginfo record counts as a stop.
        if (::read(signals_.get(), &info, sizeof info) == ssize_t(sizeof info)) return true;
    }
    // The locks are looked at no more often than every 250 ms, however short the slices are.
    if (Clock::now() >= nextAliveCheck_) {
        if (!managerAlive()) return true;
        nextAliveCheck_ = Clock::now() + kAliveCheckInterval;
    }
    return false;
}

bool ManagerLink::waitForStop(int timeoutMs) {
    if (stopped_) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Each look waits on the events at most 50 ms, so signals and locks are seen within that
        // time. For example, 120 ms left waits 50, 50 and 20, then 0, and returns false.
        if (lookOnce(int(std::clamp<long long>(left, 0, kSliceMs)))) return stopped_ = true;
        if (left <= 0) return false;
    }
}

}  // namespace vtl::spacemgr
