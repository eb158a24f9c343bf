/*
 * Wraps an operating-system instance lock in a Held so start-up can keep it by pointer, and keeps
 * dynamically loaded modules open until the ModuleSet is destroyed, which closes them in reverse
 * load order. Each module is stored under the bare file name it was loaded from, and symbol
 * lookups search only those names.
 */
#include "manager/core/system_startup.h"

#include <dlfcn.h>

#include <optional>

#include "platform/os/instance_lock.h"

namespace vtl::manager {
namespace {

class HeldLock final : public Held {
  public:
    explicit HeldLock(os::InstanceLock lock) : lock_(std::move(lock)) {}

  private:
    os::InstanceLock lock_;
};

}  // namespace

std::unique_ptr<Held> takeSystemInstanceLock(std::string_view name) {
    std::optional<os::InstanceLock> lock = os::InstanceLock::take(name);
    if (!lock) return nullptr;
    return std::make_unique<HeldLock>(std::move(*lock));
}

ModuleSet::~ModuleSet() {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        ::dlclose(it->handle);
}

bool ModuleSet::load(const std::filesystem::path& file) {
    // A bare name would let the loader's search path pick the file.
    if (!file.is_absolute()) return false;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    // Only the file name is kept as the key, so if two loaded files share a name in different
    // folders, symbol answers from the first one loaded.
    modules_.push_back({file.filename().string(), handle});
    return true;
}

void* ModuleSet::symbol(std::string_view module, const char* name) const {
    for (const Module& m : modules_)
        if (m.fileName == module) return ::dlsym(m.handle, name);
    return nullptr;
}

}  // namespace vtl::manager
