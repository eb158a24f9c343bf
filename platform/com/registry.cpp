/*
 * Loads modules from a folder with dlopen and copies each ModuleInfo table into RegisteredModule
 * and Entry records owned by the registry. Lookups and object creation are served from those
 * copies. scan and addModule both end in addModuleLocked, which expects mutex_ to be held. Lookups
 * hold the lock only while copying what they need, and calls into module code run outside it. A
 * handle is closed only when its file is rejected, so the function pointers of accepted modules
 * stay valid.
 */
#include "platform/com/registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <sstream>

#include "platform/os/log.h"
#include "platform/os/suite_folder.h"

namespace vtl::com {
namespace {

const vtl::os::Log kLog("registry");

bool looksLikeModule(const std::filesystem::path& path) {
    const std::string file = path.filename().string();
    // Both tests must pass: "filter.so" qualifies, "libfoo.so" does not. rfind from position 0
    // checks only for the prefix.
    return path.extension() == ".so" && file.rfind("lib", 0) != 0;
}

char hexDigit(unsigned value) {
    // Masking with 15 keeps the low four bits, so describe can pass merit shifted right without
    // masking it first.
    return "0123456789ABCDEF"[value & 15];
}

}  // namespace

Registry& Registry::instance() {
    // A function-local static is initialised once even with concurrent first callers, so the
    // module folder is scanned exactly once here.
    static Registry* registry = [] {
        auto* created = new Registry();  // never destroyed: module objects may outlive main
        created->scan(vtl::os::moduleFolder());
        return created;
    }();
    return *registry;
}

int Registry::scan(const std::filesystem::path& folder) {
    std::error_code error;
    std::vector<std::filesystem::path> candidates;
    // The error_code overloads report failures through error instead of throwing, and the check
    // after the loop logs it.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.is_regular_file(error) && looksLikeModule(item.path())) {
            candidates.push_back(item.path());
        }
    }
    if (error)
        kLog.warn("cannot read module folder %s: %s", folder.c_str(), error.message().c_str());
    // Sorting fixes the load order. When two files offer the same clsid, the one whose path sorts
    // later wins, because addModuleLocked replaces earlier entries.
    std::sort(candidates.begin(), candidates.end());

    int added = 0;
    for (const auto& path : candidates) {
        {
            std::lock_guard lock(mutex_);
            // A path is recorded before loading, so a later scan skips it even if it failed to
            // load or was rejected. This is why a second scan of the same folder returns 0.
            if (std::find(scannedFiles_.begin(), scannedFiles_.end(), path) !=
                scannedFiles_.end()) {
                continue;
            }
            scannedFiles_.push_back(path);
        }
        // Loading runs the module's initialisers: done outside the lock.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            kLog.warn("cannot load %s: %s", path.c_str(), dlerror());
            continue;
        }
        auto infoFunction = reinterpret_cast<ModuleInfoFunction>(dlsym(handle, "vtlModuleInfo"));
        auto getClassObject =
            reinterpret_cast<GetClassObjectFunction>(dlsym(handle, "vtlGetClassObject"));
        const ModuleInfo* info = infoFunction ? infoFunction() : nullptr;
        // A file that loads but lacks either export, or reports another abiVersion, is unloaded
        // again, and none of its classes reach classes_.
        if (!info || !getClassObject || info->abiVersion != kModuleAbiVersion) {
            kLog.info("%s is not a module of this build; skipped", path.c_str());
            dlclose(handle);
            continue;
        }
        // The lock is retaken only for the insert; dlopen and vtlModuleInfo ran without it.
        std::lock_guard lock(mutex_);
        addModuleLocked(*info, getClassObject, path);
        ++added;
    }
    return added;
}

void Registry::addModule(const ModuleInfo& info, GetClassObjectFunction getClassObject) {
    std::lock_guard lock(mutex_);
    addModuleLocked(info, getClassObject, {});
}

void Registry::addModuleLocked(const ModuleInfo& info, GetClassObjectFunction getClassObject,
                               const std::filesystem::path& path) {
    RegisteredModule module;
    // Null strings become empty, so findByName and describe never compare or print a null pointer.
    module.name = info.name ? info.name : "";
    module.path = path;
    for (uint32_t i = 0; i < info.versionFieldCount; ++i) {
        const VersionField& field = info.versionFields[i];
        module.versionFields.emplace_back(field.name ? field.name : "",
                                          field.value ? field.value : "");
    }
    for (uint32_t i = 0; i < info.classCount; ++i) {
        const ClassInfo& c = info.classes[i];
        Entry entry;
        entry.info.clsid = c.clsid;
        entry.info.name = c.name ? c.name : "";
        entry.info.merit = c.merit;
        // A null pointer with a count of 0 gives an empty range. Copying into vectors lets
        // RegisteredClass be returned by value.
        entry.info.categories.assign(c.categories, c.categories + c.categoryCount);
        entry.info.inputTypes.assign(c.inputTypes, c.inputTypes + c.inputTypeCount);
        entry.info.moduleName = module.name;
        entry.info.modulePath = path;
        entry.getClassObject = getClassObject;
        // Erasing first keeps one entry per clsid. The newest registration wins and moves to the
        // end of registration order, while the older module's classes list still names the clsid.
        std::erase_if(classes_, [&](const Entry& e) { return e.info.clsid == c.clsid; });
        classes_.push_back(std::move(entry));
        module.classes.push_back(c.clsid);
    }
    modules_.push_back(std::move(module));
}

bool Registry::removeClass(const Guid& clsid) {
    std::lock_guard lock(mutex_);
    return std::erase_if(classes_, [&](const Entry& e) { return e.info.clsid == clsid; }) > 0;
}

Result Registry::create(const Guid& clsid, const Guid& iid, void** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    GetClassObjectFunction getClassObject = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : classes_) {
            if (e.info.clsid == clsid) getClassObject = e.getClassObject;
        }
    }
    if (!getClassObject) return REGDB_E_CLASSNOTREG;
    ComPtr<ClassFactory> factory;
    // The module is called outside the lock, so its code may call back into the registry without
    // deadlocking on mutex_.
    Result r = getClassObject(&clsid, &ClassFactory::kIid, factory.putVoid());
    if (failed(r)) return r;
    // A module that reports success but hands back no factory is treated as not offering the
    // class.
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->CreateInstance(iid, out);
}

std::optional<RegisteredClass> Registry::find(const Guid& clsid) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : classes_) {
        if (e.info.clsid == clsid) return e.info;
    }
    return std::nullopt;
}

std::optional<RegisteredClass> Registry::findByName(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : classes_) {
        if (e.info.name == name) return e.info;
    }
    return std::nullopt;
}

std::vector<RegisteredClass> Registry::classesInCategory(const Guid& category) const {
    std::vector<RegisteredClass> found;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : classes_) {
            const auto& cats = e.info.categories;
            if (std::find(cats.begin(), cats.end(), category) != cats.end()) {
                found.push_back(e.info);
            }
        }
    }
    // stable_sort keeps registration order among equal merits. A replacing class was appended
    // last, so it sorts after older peers of the same merit.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.merit > b.merit; });
    return found;
}

std::vector<RegisteredModule> Registry::modules() const {
    std::lock_guard lock(mutex_);
    return modules_;
}

std::string Registry::describe() const {
    // describe works on a copy and calls find once per class. find takes mutex_ itself, so
    // describe must not hold the non-recursive lock here.
    const auto listed = modules();
    std::ostringstream text;
    for (const auto& module : listed) {
        text << module.name << "  " << (module.path.empty() ? "(built in)" : module.path.string());
        for (const auto& [name, value] : module.versionFields) {
            // Of all version fields, only FileVersion is printed.
            if (name == "FileVersion") text << "  version " << value;
        }
        text << '\n';
        for (const Guid& clsid : module.classes) {
            const auto c = find(clsid);
            // A class dropped by removeClass is skipped as well, since find returns nothing for
            // it.
            if (!c || c->modulePath != module.path) continue;  // replaced by a later module
            text << "  " << clsid.toString() << "  \"" << c->name << "\"  merit 0x";
            // Eight steps from 28 down to 0 print merit as exactly eight hex digits with leading
            // zeros, e.g. 0x200000 prints "00200000".
            for (int shift = 28; shift >= 0; shift -= 4)
                text << hexDigit(c->merit >> shift);
            text << '\n';
        }
    }
    return text.str();
}

}  // namespace vtl::com
