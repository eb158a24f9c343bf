// The program as the manager will run it: started with the suite's settings,
// ended by a signal whether it waits or works.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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

}  // namespace
