// Stands in for the space manager in the manager's tests. Appends what it
// does to $VTL_STANDIN_LOG; $VTL_STANDIN_MODE:
//   obedient (default)  waits up to 60 s for either of the manager's events
//   stubborn            ignores SIGTERM and both events for up to 60 s

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/named_event.h"

namespace {

void note(const std::string& line) {
    const char* log = std::getenv("VTL_STANDIN_LOG");
    if (!log) return;
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s %d\n", line.c_str(), int(::getpid()));
        std::fclose(file);
    }
}

}  // namespace

int main() {
    using vtl::os::NamedEvent;
    const char* modeText = std::getenv("VTL_STANDIN_MODE");
    const std::string mode = modeText ? modeText : "obedient";
    if (mode == "stubborn") {
        ::signal(SIGTERM, SIG_IGN);
        note("ready");
        for (int i = 0; i < 600; ++i)
            ::usleep(100'000);
        return 0;
    }
    auto settingChanged =
        NamedEvent::open(NamedEvent::kManagerSettingChanged, NamedEvent::Open::ExistingOnly);
    auto terminating =
        NamedEvent::open(NamedEvent::kManagerTerminating, NamedEvent::Open::ExistingOnly);
    if (!settingChanged || !terminating) {
        note("no-events");
        return 0;
    }
    note("start");
    switch (vtl::os::waitForEither(*terminating, *settingChanged, 60'000)) {
        case 0:
            note("terminating");
            break;
        case 1:
            note("setting-changed");
            break;
        default:
            note("timeout");
    }
    return 0;
}
