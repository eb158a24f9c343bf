// The program as the manager will run it: started with the suite's settings,
// ended by a signal whether it waits or works.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "common/profile.h"
#include "platform/os/testing/private_tmpfs.h"

namespace {
namespace fs = std::filesystem;

// Waits up to `limitMs` for the child; its status, or -1 when it still runs.
int waitBounded(pid_t pid, int limitMs) {
    for (int waited = 0; waited <= limitMs; waited += 5) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

TEST(SpaceManagerProgramTest, EndsWithZeroWhenSignalled) {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string program = (fs::path(bin) / "VantrelSpaceMgr").string();
    const fs::path home = std::getenv("VANTREL_HOME");
    fs::create_directories(home);
    std::ofstream(home / "Vantrel.ini") << "[SAVE_FOLDER]\nSAVE_FOLDER=C:\\save\n";
    fs::create_directories(home / "save");

    for (int signal : {SIGTERM, SIGINT}) {
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "it ended by itself";
        ::kill(pid, signal);
        const int status = waitBounded(pid, 2000);
        if (status == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ASSERT_NE(status, -1) << "it did not end";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

struct BusyOutcome {
    bool mounted = false;
    char why[160] = {};
    bool deleting = false;
    int status = -1;
    double reactionMs = -1;
    int filesLeft = 0;
};

int countFiles(const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

// In a child with its own tmpfs: a drive kept full by a file outside the
// tree, so the program deletes recording after recording until stopped.
BusyOutcome stopWhileDeleting(const fs::path& mountPoint, const std::string& program) {
    BusyOutcome out;
    std::string why;
    if (!vtl::os::testing::mountPrivateTmpfs(mountPoint, "5200m", &why)) {
        std::snprintf(out.why, sizeof out.why, "%s", why.c_str());
        return out;
    }
    out.mounted = true;
    const fs::path home = mountPoint / "home";
    const fs::path day = home / "save/2026/01/01";
    fs::create_directories(day);
    std::ofstream(home / "Vantrel.ini") << "[SAVE_FOLDER]\nSAVE_FOLDER=C:\\save\n";
    const uint8_t index0[4] = {0, 0, 0, 0};
    vtl::common::writeProfileBlock(home / "NodeInfo.mni", "public", "storage limit", index0);
    {
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::string block(1 << 20, 'f');
        for (int i = 0; i < 100; ++i)
            filler << block;
    }
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "10.0.0.1-80-1-20260101_%.2d%.2d%.2d-20260101_235959.avi",
                      i / 3600, i / 60 % 60, i % 60);
        std::ofstream(day / name) << "x";
    }

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VANTREL_HOME=", 13) != 0) env.emplace_back(*e);
    env.push_back("VANTREL_HOME=" + home.string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return out;

    // The first check comes 5 s after the start.
    for (int waited = 0; waited < 15'000 && !out.deleting; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out.deleting = countFiles(day) < kFiles - 20;
    }
    const auto asked = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    out.status = waitBounded(pid, 2000);
    out.reactionMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    if (out.status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    out.filesLeft = countFiles(day);
    return out;
}

TEST(SpaceManagerProgramTest, EndsPromptlyInTheMiddleOfDeleting) {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    ASSERT_TRUE(bin);
    const std::string program = (fs::path(bin) / "VantrelSpaceMgr").string();
    char pattern[] = "/tmp/vtl-spaceprog-XXXXXX";
    const fs::path mountPoint = ::mkdtemp(pattern);
    const auto result =
        vtl::os::testing::resultOfChild([&] { return stopWhileDeleting(mountPoint, program); });
    fs::remove_all(mountPoint);
    ASSERT_TRUE(result) << "the child died";
    if (!result->mounted) GTEST_SKIP() << result->why;
    EXPECT_TRUE(result->deleting) << "it never began to delete";
    ASSERT_NE(result->status, -1) << "it did not end";
    EXPECT_TRUE(WIFEXITED(result->status));
    EXPECT_EQ(WEXITSTATUS(result->status), 0);
    EXPECT_GT(result->filesLeft, 0) << "it ran out of work before the stop";
    // Bounded generously for a loaded machine; the benchmark measures it.
    EXPECT_LT(result->reactionMs, 1000);
    std::printf("ended %.1f ms after SIGTERM with %d recordings left\n", result->reactionMs,
                result->filesLeft);
}

}  // namespace
