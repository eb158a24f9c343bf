// "Run Playback" against a stand-in listener and stand-in viewer programs.

#include "manager/core/playback.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "manager/core/login.h"
#include "platform/os/raise_socket.h"

namespace vtl::manager {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test a scratch folder under $VANTREL_TEST_SCRATCH, with a programs
// subfolder that VANTREL_PROGRAM_PATH points at, and a short socket path in its own /tmp folder.
class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder is named after the test and wiped first, so a mark left by an earlier run
        // cannot make startedWithin succeed.
        dir = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "playback" / info->name();
        fs::remove_all(dir);
        fs::create_directories(dir / "programs");
        // Socket addresses hold little more than 100 bytes: keep them short.
        char name[] = "/tmp/vtl-playback-XXXXXX";
        // mkdtemp replaces the XXXXXX with a unique suffix and creates the folder, so concurrent
        // runs never share a socket path.
        ASSERT_NE(::mkdtemp(name), nullptr);
        socketDir = name;
        socket = socketDir / "v.sock";
        ::setenv("VANTREL_PROGRAM_PATH", (dir / "programs").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VANTREL_PROGRAM_PATH");
        // Only the socket folder is removed; the scratch folder stays for inspection and is wiped
        // by the next SetUp.
        fs::remove_all(socketDir);
    }

    // A stand-in viewer that leaves a mark with its name and ends.
    void standIn(const std::string& name) {
        fs::path file = dir / "programs" / name;
        // The script writes its mark to dir/name, outside programs, so the mark itself is never
        // found as a program.
        std::ofstream(file) << "#!/bin/sh\necho started > '" << (dir / name).string() << "'\n";
        // owner_all includes the execute bit; without it the launcher could not run the script.
        fs::permissions(file, fs::perms::owner_all);
    }
    // Checks every 20 ms for ms/20 rounds, e.g. 200 gives 10 checks over about 200 ms; a value
    // below 20 checks nothing and returns false.
    bool startedWithin(const std::string& name, int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            if (fs::exists(dir / name)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path dir;
    fs::path socketDir;
    fs::path socket;
};

struct Gate final : CommandGate {
    bool answer = true;
    int asked = 0;
    bool allow(GatedCommand command) override {
        EXPECT_EQ(command, GatedCommand::RunPlayback);
        ++asked;
        return answer;
    }
};

// The default launcher targets kViewerSocket; with a listener there, run asks the gate once, sends
// a raise request that poll sees within 1 s, and starts no program.
TEST_F(PlaybackTest, ARunningViewerIsRaisedAndNothingStarts) {
    standIn("VantrelViewer2");
    // The place the viewer listens at by default.
    auto listener = os::RaiseListener::open(os::raiseSocketPath(kViewerSocket));
    ASSERT_TRUE(listener);
    PlaybackLauncher launcher;
    Gate gate;
    EXPECT_EQ(launcher.run(&gate), PlaybackLauncher::Result::Raised);
    EXPECT_EQ(gate.asked, 1);
    pollfd p{listener->fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(listener->takeRequests());
    EXPECT_FALSE(startedWithin("VantrelViewer2", 200));
}

TEST_F(PlaybackTest, WithoutAListenerTheSecondViewerStartsElseTheFirst) {
    // No listener is opened on this socket, so the launcher starts a program, preferring
    // VantrelViewer2; a null gate means nobody is asked.
    PlaybackLauncher launcher(socket);
    standIn("VantrelViewer2");
    standIn("VantrelViewer");
    EXPECT_EQ(launcher.run(nullptr), PlaybackLauncher::Result::Started);
    EXPECT_TRUE(startedWithin("VantrelViewer2", 5000));
    EXPECT_FALSE(fs::exists(dir / "VantrelViewer"));

    // Removing one script at a time shows the fallback order: VantrelViewer2, then VantrelViewer,
    // then Failed when neither exists.
    fs::remove(dir / "programs" / "VantrelViewer2");
    EXPECT_EQ(launcher.run(nullptr), PlaybackLauncher::Result::Started);
    EXPECT_TRUE(startedWithin("VantrelViewer", 5000));

    fs::remove(dir / "programs" / "VantrelViewer");
    EXPECT_EQ(launcher.run(nullptr), PlaybackLauncher::Result::Failed);
}

TEST_F(PlaybackTest, ARefusingGateDoesNothing) {
    standIn("VantrelViewer2");
    auto listener = os::RaiseListener::open(socket);
    ASSERT_TRUE(listener);
    PlaybackLauncher launcher(socket);
    Gate gate;
    // A refused gate stops run before anything happens: the live listener gets no request and no
    // program starts.
    gate.answer = false;
    EXPECT_EQ(launcher.run(&gate), PlaybackLauncher::Result::Refused);
    EXPECT_FALSE(listener->takeRequests());
    EXPECT_FALSE(startedWithin("VantrelViewer2", 200));
}

TEST_F(PlaybackTest, AStaleSocketFileMeansNoViewerAndIsReplacedByTheNextListener) {
    // A viewer that was killed leaves its socket file behind with nobody listening.
    {
        // Binds without listen and closes without unlink, so the socket file remains but
        // connecting to it fails.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    standIn("VantrelViewer2");
    PlaybackLauncher launcher(socket);
    // The failed connect counts as no viewer, so the launcher starts a program instead of raising.
    EXPECT_EQ(launcher.run(nullptr), PlaybackLauncher::Result::Started);

    // Opening succeeds over the leftover file, so the listener must replace a file that nobody
    // listens on.
    auto listener = os::RaiseListener::open(socket);
    ASSERT_TRUE(listener);
    // A second listener is refused while the first lives.
    EXPECT_FALSE(os::RaiseListener::open(socket));
    // Anything but the request is ignored.
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket.c_str());
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        // A line that differs from the real request; the listener must drop it and report nothing.
        ASSERT_EQ(::write(fd, "rise\n", 5), 5);
        ::close(fd);
    }
    EXPECT_FALSE(listener->takeRequests());
    // sendRaise writes the real request within kViewerRaiseMs, and only that makes takeRequests
    // return true.
    EXPECT_TRUE(os::sendRaise(socket, kViewerRaiseMs));
    EXPECT_TRUE(listener->takeRequests());
}

}  // namespace
}  // namespace vtl::manager
