/*
 * Resolves the suite's data, module, executable and runtime folders from environment variables
 * with fallbacks, creating the data and runtime folders as needed and narrowing their mode to
 * 0700.
 */
#include "platform/os/suite_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

namespace vtl::os {
namespace fs = std::filesystem;
namespace {

fs::path envPath(const char* name) {
    const char* value = std::getenv(name);
    // An unset and an empty variable both give an empty path, which callers treat as unset.
    return value && *value ? fs::path(value) : fs::path();
}

fs::path homeFolder() {
    fs::path home = envPath("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    // Creation errors are ignored; chmod narrows only the last folder, even one that existed
    // already, and the path is returned either way.
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

}  // namespace

fs::path suiteFolder() {
    if (fs::path home = envPath("VANTREL_HOME"); !home.empty()) return ensurePrivateFolder(home);
    fs::path data = envPath("XDG_DATA_HOME");
    if (data.empty()) data = homeFolder() / ".local" / "share";
    return ensurePrivateFolder(data / "vantrel");
}

fs::path executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current working folder is used instead.
    return ec ? fs::current_path() : exe.parent_path();
}

fs::path moduleFolder() {
    if (fs::path modules = envPath("VANTREL_MODULE_PATH"); !modules.empty()) return modules;
    return executableFolder();
}

fs::path runtimeFolder() {
    fs::path base = envPath("XDG_RUNTIME_DIR");
    if (base.empty()) return ensurePrivateFolder("/tmp/vantrel-" + std::to_string(getuid()));
    return ensurePrivateFolder(base / "vantrel");
}

}  // namespace vtl::os
