/*
 * Gives the manager's tests scratch folders that are removed when they go out of scope, small
 * whole-file read and write helpers, and a way to run the profile-checking script and capture its
 * output.
 */
#pragma once
// Scratch folders and file helpers for the manager's tests.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/os/testing/command.h"

namespace vtl::manager::testing {

class TempFolder {
  public:
    // The folder is made under VANTREL_TEST_SCRATCH when that is set, otherwise under /tmp;
    // mkdtemp fills in the six X characters in place, which is why the pattern is a writable
    // std::string.
    TempFolder() {
        const char* scratch = std::getenv("VANTREL_TEST_SCRATCH");
        std::filesystem::path base = scratch ? scratch : "/tmp";
        std::filesystem::create_directories(base);
        std::string pattern = (base / "mgr-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the folder and everything the test put in it.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& path, std::string_view text) {
    // The stream is a temporary, so the text is flushed and the file closed before the statement
    // ends, and a caller can read it back at once.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the independent profile checker beside the tests.
inline std::string checkProfile(const std::string& arguments) {
    const std::filesystem::path script =
        std::filesystem::path(VTL_MANAGER_TEST_DIR) / "check_profile.py";
    // stderr is folded into the output, so a failing script shows its error in the returned text.
    return os::testing::commandOutput("python3 " + script.string() + " " + arguments + " 2>&1");
}

}  // namespace vtl::manager::testing
