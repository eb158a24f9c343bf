#pragma once
// What the operating system answers for the start-up sequence: the instance
// locks and the modules. The front end adds the screens, the audio devices
// and the boxes.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "manager/core/startup.h"

namespace vtl::manager {

// An instance lock from the runtime folder; nullptr when another process holds it.
std::unique_ptr<Held> takeSystemInstanceLock(std::string_view name);

// Modules loaded by absolute path and kept loaded while this set lives, so
// that their exports can be bound once and stay valid.
class ModuleSet {
  public:
    ModuleSet() = default;
    ModuleSet(const ModuleSet&) = delete;
    ModuleSet& operator=(const ModuleSet&) = delete;
    ~ModuleSet();

    // Loads `file` (an absolute path; no search path is ever consulted).
    bool load(const std::filesystem::path& file);
    // The export `name` of the loaded module whose file name is `module`, or null.
    void* symbol(std::string_view module, const char* name) const;

  private:
    struct Module {
        std::string fileName;
        void* handle = nullptr;
    };
    std::vector<Module> modules_;
};

}  // namespace vtl::manager
