// VantrelSpaceMgr: keeps room on the recording drive while the manager runs.
// Windowless; reads its settings once at start and ends with code 0.
//
// It runs only beside a live manager and only once: the manager's events and
// instance locks decide (ManagerLink), and a lock of its own keeps a second
// copy out. A crashed run leaves nothing that blocks the next one.

#include <cstdio>

#include "common/drive_settings.h"
#include "platform/os/instance_lock.h"
#include "platform/os/log.h"
#include "platform/os/suite_folder.h"
#include "spacemgr/core/manager_link.h"
#include "spacemgr/core/space_manager.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl;

constexpr const char* kOwnLock = "VantrelSpaceMgr";

}  // namespace

int main() {
    const os::Log log("VantrelSpaceMgr");
    const std::optional<os::InstanceLock> single = os::InstanceLock::take(kOwnLock);
    if (!single) return 0;  // another space manager runs

    spacemgr::ManagerLink::Refusal refusal{};
    std::optional<spacemgr::ManagerLink> manager = spacemgr::ManagerLink::connect(&refusal);
    if (!manager) {
        // It has no window: the start-up message goes to the terminal.
        if (refusal == spacemgr::ManagerLink::Refusal::NoManager)
            std::fprintf(stderr, "VantrelSpaceManager: The %s must be run by the %s\n",
                         "VantrelSpaceMgr", "Vantrel");
        else if (refusal == spacemgr::ManagerLink::Refusal::NoSignals)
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
        while (!manager->waitForStop(60'000)) {
        }
        return 0;
    }
    log.info("keeping %llu MB free under %s", (unsigned long long)settings.thresholdMb,
             root->c_str());
    spacemgr::runSpaceManager(*root, settings, *manager, os::clock());
    return 0;
}
