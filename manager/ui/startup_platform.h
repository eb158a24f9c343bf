#pragma once
// The start-up sequence's needs on a real desktop: Qt's screens, the
// instance locks in the runtime folder, modules loaded by absolute path into
// a set the program keeps, SDL's audio devices and modal boxes.

#include "manager/core/startup.h"
#include "manager/core/system_startup.h"

namespace vtl::manager::ui {

class QtStartupPlatform final : public StartupPlatform {
  public:
    // Loaded modules go into `modules`, which must outlive their use.
    explicit QtStartupPlatform(ModuleSet& modules) : modules_(modules) {}

    std::optional<std::filesystem::path> suiteFolder() override;
    std::vector<ScreenRect> screens() override;
    std::unique_ptr<Held> takeInstanceLock(std::string_view name) override;
    std::filesystem::path moduleFolder() override;
    bool loadModule(const std::filesystem::path& file) override;
    int audioDeviceCount() override;
    Answer showMessage(const std::string& text, Buttons buttons) override;

  private:
    ModuleSet& modules_;
};

}  // namespace vtl::manager::ui
