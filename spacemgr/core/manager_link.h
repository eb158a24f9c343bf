#pragma once
// The space manager's tie to the manager that started it. It runs only while
// the manager runs: the manager's two events must exist already and one of
// its instance locks must be held. It ends when either event is set, when the
// manager's locks go away (a manager that crashed sets no event), or on
// SIGTERM/SIGINT.

#include <chrono>
#include <optional>
#include <string>

#include "platform/os/named_event.h"
#include "platform/os/unique_fd.h"
#include "spacemgr/core/stop_signal.h"

namespace vtl::spacemgr {

class ManagerLink final : public StopSignal {
  public:
    enum class Refusal {
        NoManager,    // the settings event is missing or no manager holds its lock
        NoTerminate,  // the terminating event is missing
        NoSignals,    // SIGTERM/SIGINT cannot be watched
    };

    // Opens the manager's events (never creating them) and checks that the
    // manager lives. Blocks SIGTERM and SIGINT to read them with the events.
    static std::optional<ManagerLink> connect(Refusal* refusal);

    // Either manager instance holds its lock.
    static bool managerAlive();

    bool waitForStop(int timeoutMs) override;

  private:
    ManagerLink(os::NamedEvent settingChanged, os::NamedEvent terminating, os::UniqueFd signals)
        : settingChanged_(std::move(settingChanged)),
          terminating_(std::move(terminating)),
          signals_(std::move(signals)) {}
    bool lookOnce(int eventWaitMs);

    os::NamedEvent settingChanged_;
    os::NamedEvent terminating_;
    os::UniqueFd signals_;
    std::chrono::steady_clock::time_point nextAliveCheck_{};
    bool stopped_ = false;
};

}  // namespace vtl::spacemgr
