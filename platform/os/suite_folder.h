#pragma once
// Where the suite keeps its files, and where its programs and modules live.

#include <filesystem>

namespace vtl::os {

// The suite folder: $VANTREL_HOME, else $XDG_DATA_HOME/vantrel, else
// ~/.local/share/vantrel. Created (mode 0700) on first use.
std::filesystem::path suiteFolder();

// The folder holding the running executable (from /proc/self/exe). Sibling
// programs and modules are found here, always by absolute path.
std::filesystem::path executableFolder();

// The folder scanned for modules: $VANTREL_MODULE_PATH, else executableFolder().
std::filesystem::path moduleFolder();

// The per-user runtime folder for lock files: $XDG_RUNTIME_DIR/vantrel, else
// /tmp/vantrel-<uid>. Created with mode 0700.
std::filesystem::path runtimeFolder();

}  // namespace vtl::os
