#pragma once
// The manager's side of the space manager: started from the program folder
// when the main window opens and at every storage tick when it is not
// running, ended through its two events. Every stop is bounded, and only the
// process started here is ever signalled.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/os/child_process.h"
#include "platform/os/log.h"
#include "platform/os/named_event.h"

namespace vtl::manager {

class SpaceManagerControl {
  public:
    enum class StopReason { Shutdown, SettingsChanged };
    virtual ~SpaceManagerControl() = default;
    // Starts it unless it runs; never waits.
    virtual void ensureRunning() = 0;
    virtual bool running() = 0;
    // Sets the reason's event and waits for the end (bounded).
    virtual void stop(StopReason reason) = 0;
};

class SpaceManagerProcess final : public SpaceManagerControl {
  public:
    static constexpr const char* kProgram = "VantrelSpaceMgr";

    // Creates the manager's "_EVENT_ManagerSettingChanged_" and
    // "_EVENT_ManagerTerminating_" (or opens them when they exist). Nothing,
    // with the reason, when the system refuses.
    static std::unique_ptr<SpaceManagerProcess> create(
        std::filesystem::path program = os::siblingProgram(kProgram),
        os::ChildProcess::StopBounds bounds = {}, std::string* why = nullptr);

    // A process still running is ended as at shutdown.
    ~SpaceManagerProcess() override;

    void ensureRunning() override;
    bool running() override;
    void stop(StopReason reason) override;
    std::optional<pid_t> pid() const;

  private:
    SpaceManagerProcess(std::filesystem::path program, os::ChildProcess::StopBounds bounds,
                        os::NamedEvent settingChanged, os::NamedEvent terminating)
        : program_(std::move(program)),
          bounds_(bounds),
          settingChanged_(std::move(settingChanged)),
          terminating_(std::move(terminating)) {}

    std::filesystem::path program_;
    os::ChildProcess::StopBounds bounds_;
    os::NamedEvent settingChanged_;
    os::NamedEvent terminating_;
    std::optional<os::ChildProcess> child_;
    bool startFailureLogged_ = false;  // one line per run of failed starts
    os::Log log_{"Vantrel space manager"};
};

}  // namespace vtl::manager
