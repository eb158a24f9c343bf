#pragma once
// The module registry: finds modules by scanning the module folder (next to
// the programs, or $VANTREL_MODULE_PATH), creates objects by class id, and
// looks classes up by registered name or category. A class that no module
// offers fails with REGDB_E_CLASSNOTREG, so every fallback path of a caller
// runs the same way as when an optional component is missing.
//
// Modules are files named "*.so" without the "lib" prefix of ordinary shared
// libraries, exporting vtlModuleInfo and vtlGetClassObject. They stay loaded
// for the life of the process: objects they made may outlive any caller.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/module.h"

namespace vtl::com {

struct RegisteredClass {
    Guid clsid;
    std::string name;
    uint32_t merit = 0;
    std::vector<Guid> categories;
    std::vector<TypePair> inputTypes;
    std::string moduleName;
    std::filesystem::path modulePath;  // empty for classes registered in-process
};

struct RegisteredModule {
    std::string name;
    std::filesystem::path path;
    std::vector<std::pair<std::string, std::string>> versionFields;
    std::vector<Guid> classes;
};

class Registry {
  public:
    // The process registry; the module folder is scanned on first use.
    static Registry& instance();

    // Loads every module in `folder` not loaded yet. Returns how many were added.
    int scan(const std::filesystem::path& folder);

    // Adds a module linked into the program itself (its classes take part in
    // every lookup like those of loaded modules). Later entries for the same
    // class id replace earlier ones.
    void addModule(const ModuleInfo& info, GetClassObjectFunction getClassObject);
    // Forgets one class (tests use it to make an optional component absent).
    bool removeClass(const Guid& clsid);

    Result create(const Guid& clsid, const Guid& iid, void** out) const;
    template <class T>
    Result create(const Guid& clsid, ComPtr<T>* out) const {
        if (!out) return E_POINTER;
        return create(clsid, T::kIid, out->putVoid());
    }

    std::optional<RegisteredClass> find(const Guid& clsid) const;
    // The registered name compared exactly ("Null Renderer").
    std::optional<RegisteredClass> findByName(std::string_view name) const;
    // Members of a category, highest merit first (ties in registration order).
    std::vector<RegisteredClass> classesInCategory(const Guid& category) const;
    std::vector<RegisteredModule> modules() const;
    // One line per module and one per class, for `--modules` listings.
    std::string describe() const;

  private:
    struct Entry {
        RegisteredClass info;
        GetClassObjectFunction getClassObject = nullptr;
    };

    Registry() = default;
    void addModuleLocked(const ModuleInfo& info, GetClassObjectFunction getClassObject,
                         const std::filesystem::path& path);

    mutable std::mutex mutex_;
    // Guarded by mutex_: the scanned folders, the modules and their classes.
    std::vector<std::filesystem::path> scannedFiles_;
    std::vector<RegisteredModule> modules_;
    std::vector<Entry> classes_;
};

}  // namespace vtl::com
