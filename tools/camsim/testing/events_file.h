#pragma once
// Test support around a simulator's events file: a scratch path of the
// running test's own, its lines, and waiting for a line to appear.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vtl::camsim::testing {

// A fresh path in the test binary's scratch folder. Tests of one binary may
// run at once: each gets files of its own.
inline std::string scratch(const std::string& name) {
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    std::filesystem::create_directories(dir ? dir : "/tmp");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string prefix = std::string(test->test_suite_name()) + "." + test->name();
    std::replace(prefix.begin(), prefix.end(), '/', '-');
    const std::string path = std::string(dir ? dir : "/tmp") + "/" + prefix + "-" + name;
    std::filesystem::remove(path);
    return path;
}

inline std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

inline size_t countPrefix(const std::vector<std::string>& all, const std::string& prefix) {
    return size_t(std::count_if(all.begin(), all.end(),
                                [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Waits until the events file holds `count` lines starting with `prefix`.
inline bool waitForLine(const std::string& path, const std::string& prefix, size_t count = 1,
                        int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (countPrefix(lines(path), prefix) >= count) return true;
        usleep(20000);
    }
    return false;
}

}  // namespace vtl::camsim::testing
