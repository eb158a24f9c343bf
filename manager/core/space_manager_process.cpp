/*
 * Owns the space manager child process and the two named events used to end it. create opens both
 * events first and returns nothing if either is refused. ensureRunning clears both events and
 * starts the program when no child runs. stop sets the event for the reason and leaves the bounded
 * wait to the child process. child_ is the only state these methods share: it is empty before the
 * first start and after every stop.
 */
#include "manager/core/space_manager_process.h"

namespace vtl::manager {
namespace fs = std::filesystem;

std::unique_ptr<SpaceManagerProcess> SpaceManagerProcess::create(
    fs::path program, os::ChildProcess::StopBounds bounds, std::string* why) {
    // Each open fills why on failure, and the second event is opened only when the first one
    // succeeded.
    auto settingChanged = os::NamedEvent::open(os::NamedEvent::kManagerSettingChanged,
                                               os::NamedEvent::Open::CreateIfMissing, why);
    if (!settingChanged) return nullptr;
    auto terminating = os::NamedEvent::open(os::NamedEvent::kManagerTerminating,
                                            os::NamedEvent::Open::CreateIfMissing, why);
    if (!terminating) return nullptr;
    return std::unique_ptr<SpaceManagerProcess>(new SpaceManagerProcess(
        std::move(program), bounds, std::move(*settingChanged), std::move(*terminating)));
}

SpaceManagerProcess::~SpaceManagerProcess() {
    stop(StopReason::Shutdown);
}

bool SpaceManagerProcess::running() {
    return child_ && child_->running();
}

std::optional<pid_t> SpaceManagerProcess::pid() const {
    if (!child_) return std::nullopt;
    return child_->pid();
}

void SpaceManagerProcess::ensureRunning() {
    if (running()) return;
    // The handle of a child that has already ended is dropped before a new start replaces it.
    child_.reset();
    // A request left from an earlier stop would end the new process at once.
    settingChanged_.clear();
    terminating_.clear();
    std::string why;
    child_ = os::ChildProcess::start(program_, {}, &why);
    if (child_) {
        startFailureLogged_ = false;
    } else if (!startFailureLogged_) {
        // Tried again at the next storage tick; a box every 5.5 s would help nobody.
        log_.error("cannot start the space manager: %s", why.c_str());
        startFailureLogged_ = true;
    }
}

void SpaceManagerProcess::stop(StopReason reason) {
    if (!child_) return;
    // Shutdown sets the terminating event, and a settings change sets the setting-changed event,
    // so the process can tell a final end from a restart.
    os::NamedEvent& request = reason == StopReason::Shutdown ? terminating_ : settingChanged_;
    const os::ChildProcess::Ended ended = child_->stop(&request, bounds_);
    // Only a forced end is logged; a process that ends on request is stopped silently.
    if (ended == os::ChildProcess::Ended::Terminated || ended == os::ChildProcess::Ended::Killed)
        log_.warn("the space manager (pid %d) did not end on request; it was %s",
                  int(child_->pid()),
                  ended == os::ChildProcess::Ended::Killed ? "killed" : "terminated");
    // The child is dropped however it ended, so the next ensureRunning starts a fresh process.
    child_.reset();
}

}  // namespace vtl::manager
