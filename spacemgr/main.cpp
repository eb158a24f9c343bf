// VantrelSpaceMgr: keeps room on the recording drive while the manager runs.
// Windowless; reads its settings once at start and ends with code 0.
//
// The manager starts it, ends it through its two named events and keeps a
// single instance by an instance lock; those come with the suite's start-up
// code. Until then a SIGTERM or SIGINT ends it, through the same StopSignal
// the events will answer (see ManagerLink below: the one place to change).

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "common/drive_settings.h"
#include "platform/os/log.h"
#include "platform/os/suite_folder.h"
#include "platform/os/unique_fd.h"
#include "spacemgr/core/space_manager.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl;

// Ends the program on SIGTERM or SIGINT, read from a signalfd so that every
// wait of the loops can watch for it.
class TerminationSignals final : public spacemgr::StopSignal {
  public:
    TerminationSignals() {
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, SIGTERM);
        ::sigaddset(&set, SIGINT);
        ::sigprocmask(SIG_BLOCK, &set, nullptr);
        fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    }
    bool valid() const { return fd_.valid(); }
    bool waitForStop(int timeoutMs) override {
        if (stopped_) return true;
        pollfd wait{fd_.get(), POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) > 0) {
            signalfd_siginfo info{};
            stopped_ = ::read(fd_.get(), &info, sizeof info) == ssize_t(sizeof info);
        }
        return stopped_;
    }

  private:
    os::UniqueFd fd_;
    bool stopped_ = false;
};

// Where the manager's instance lock and its "_EVENT_ManagerSettingChanged_"
// and "_EVENT_ManagerTerminating_" events will be checked and waited on.
struct ManagerLink {
    TerminationSignals signals;
    spacemgr::StopSignal& stop() { return signals; }
    bool ready() const { return signals.valid(); }
};

}  // namespace

int main() {
    const os::Log log("VantrelSpaceMgr");
    ManagerLink manager;
    if (!manager.ready()) {
        log.error("cannot watch for the end signal; not started");
        return 0;
    }
    const fs::path suite = os::suiteFolder();
    const spacemgr::SpaceManagerSettings settings = spacemgr::loadSettings(suite);
    const os::DriveMap drives =
        common::driveMapFrom(common::Profile::load(suite / "Vantrel.ini"), suite);
    const std::optional<fs::path> root = spacemgr::resolveRoot(settings.rootText, drives);
    if (!root) {
        // Ending would only make the manager start us again at its next check.
        log.error("the recording root \"%s\" is on no mapped drive; nothing to do",
                  settings.rootText.c_str());
        while (!manager.stop().waitForStop(60'000)) {
        }
        return 0;
    }
    log.info("keeping %llu MB free under %s", (unsigned long long)settings.thresholdMb,
             root->c_str());
    spacemgr::runSpaceManager(*root, settings, manager.stop(), os::clock());
    return 0;
}
