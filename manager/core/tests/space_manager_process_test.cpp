// The manager's start and stop of the space manager, with a stand-in program
// of the same name in a program folder of the test's own.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "manager/core/space_manager_process.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using os::NamedEvent;

// Fixture that copies the spacemgr_standin helper into a temporary folder as VantrelSpaceMgr and
// points VANTREL_PROGRAM_PATH there, so SpaceManagerProcess finds it by name.
class SpaceManagerProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* helpers = std::getenv("VANTREL_TEST_HELPERS");
        // VANTREL_TEST_HELPERS must name the folder that holds the helper binary, or the test
        // stops here.
        ASSERT_TRUE(helpers);
        fs::copy_file(fs::path(helpers) / "spacemgr_standin", folder / "VantrelSpaceMgr");
        ::setenv("VANTREL_PROGRAM_PATH", folder.path().c_str(), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The event scope joins the process id and test name, so concurrent runs and tests never
        // share the named events.
        const std::string scope = "m" + std::to_string(::getpid()) + "-" + info->name();
        ::setenv("VANTREL_EVENT_SCOPE", scope.c_str(), 1);
        ::setenv("VTL_STANDIN_LOG", (folder / "log").c_str(), 1);
    }
    void TearDown() override {
        // Named events can outlive the process, so both are removed to keep the next test from
        // seeing a set event.
        NamedEvent::remove(NamedEvent::kManagerSettingChanged);
        NamedEvent::remove(NamedEvent::kManagerTerminating);
    }
    std::string log() const { return testing::readFile(folder / "log"); }
    // Waits until the log holds `count` lines starting with `word`.
    bool waitForLog(const std::string& word, int count, int limitMs = 10'000) const {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            int seen = 0;
            const std::string text = log();
            // A match counts only at the start of a line and with a trailing space, so "start" is
            // not counted inside a longer word.
            for (size_t at = 0; (at = text.find(word + " ", at)) != std::string::npos; ++at)
                if (at == 0 || text[at - 1] == '\n') ++seen;
            if (seen >= count) return true;
            // With limitMs 0 the deadline has already passed after the first check, so the log is
            // read once and the current result is returned.
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    testing::TempFolder folder;
};

TEST_F(SpaceManagerProcessTest, StartedOnceRestartedAfterItEndsAndStoppedAtShutdown) {
    auto spaceManager = SpaceManagerProcess::create();
    ASSERT_TRUE(spaceManager);
    // ExistingOnly fails unless create already made the events, which proves that create makes
    // them.
    auto settingChanged =
        NamedEvent::open(NamedEvent::kManagerSettingChanged, NamedEvent::Open::ExistingOnly);
    auto terminating =
        NamedEvent::open(NamedEvent::kManagerTerminating, NamedEvent::Open::ExistingOnly);
    ASSERT_TRUE(settingChanged && terminating) << "the events were not made";

    spaceManager->ensureRunning();
    ASSERT_TRUE(waitForLog("start", 1)) << log();
    // A second call while the process runs must not start another one; the start count checked at
    // the end catches that.
    spaceManager->ensureRunning();  // the next storage tick
    EXPECT_TRUE(spaceManager->running());

    // It ends by itself; a request left over must not end the next one.
    settingChanged->set();
    ASSERT_TRUE(waitForLog("setting-changed", 1)) << log();
    // Terminating is set after the first process has ended, so nobody consumes it and it stays
    // pending for the next start.
    terminating->set();
    const auto firstEnd = Clock::now();
    // Waits up to 10 s for the manager to see the exit before calling ensureRunning again.
    while (spaceManager->running() && Clock::now() - firstEnd < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    spaceManager->ensureRunning();
    ASSERT_TRUE(waitForLog("start", 2)) << log();
    // Gives the new process time to end if it had taken the leftover request.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(spaceManager->running()) << log();

    const auto start = Clock::now();
    spaceManager->stop(SpaceManagerControl::StopReason::Shutdown);
    // The obedient helper ends as soon as it sees the terminating event, so stop should return
    // well within 5 s.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(spaceManager->running());
    EXPECT_TRUE(waitForLog("terminating", 1, 0)) << log();
    // Exactly two starts: the repeated ensureRunning calls and the leftover event must not cause a
    // third.
    EXPECT_FALSE(waitForLog("start", 3, 0)) << "started more often than asked\n" << log();
}

TEST_F(SpaceManagerProcessTest, ASettingsChangeEndsItWithTheSettingsEvent) {
    auto spaceManager = SpaceManagerProcess::create();
    ASSERT_TRUE(spaceManager);
    spaceManager->ensureRunning();
    ASSERT_TRUE(waitForLog("start", 1)) << log();
    // SettingsChanged signals the other event, and the process logs setting-changed instead of
    // terminating before it ends.
    spaceManager->stop(SpaceManagerControl::StopReason::SettingsChanged);
    EXPECT_TRUE(waitForLog("setting-changed", 1, 0)) << log();
    spaceManager->ensureRunning();
    EXPECT_TRUE(waitForLog("start", 2)) << log();
}

TEST_F(SpaceManagerProcessTest, AStubbornOneIsEndedByItsPidAndANamesakeIsLeftAlone) {
    ::setenv("VTL_STANDIN_MODE", "stubborn", 1);
    // A second copy is started directly, outside SpaceManagerProcess, to check that stop targets
    // the managed process only.
    auto namesake = os::ChildProcess::start(folder / "VantrelSpaceMgr");
    ASSERT_TRUE(namesake);
    auto spaceManager =
        SpaceManagerProcess::create(os::siblingProgram("VantrelSpaceMgr"), {300, 300});
    ASSERT_TRUE(spaceManager);
    spaceManager->ensureRunning();
    // "ready" twice means both copies are running and ignoring SIGTERM.
    ASSERT_TRUE(waitForLog("ready", 2)) << log();  // both ignore SIGTERM by now
    // The pid is read before stop so its exit can be checked afterwards.
    const pid_t pid = *spaceManager->pid();

    const auto start = Clock::now();
    spaceManager->stop(SpaceManagerControl::StopReason::Shutdown);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(spaceManager->running());
    // kill with signal 0 sends nothing and fails once the pid no longer exists.
    EXPECT_NE(::kill(pid, 0), 0) << "it still runs";

    EXPECT_TRUE(namesake->running()) << "a process of the same name was ended";
    ::kill(namesake->pid(), SIGKILL);
    EXPECT_TRUE(namesake->waitFor(10'000));
    ::unsetenv("VTL_STANDIN_MODE");
}

TEST_F(SpaceManagerProcessTest, AMissingProgramIsTriedAgainLater) {
    // Without the program, the two ensureRunning calls and stop must leave nothing running.
    fs::remove(folder / "VantrelSpaceMgr");
    auto spaceManager = SpaceManagerProcess::create();
    ASSERT_TRUE(spaceManager);
    spaceManager->ensureRunning();
    spaceManager->ensureRunning();
    EXPECT_FALSE(spaceManager->running());
    spaceManager->stop(SpaceManagerControl::StopReason::Shutdown);

    // Once the program is back, the next ensureRunning starts it, so a failed start is not
    // remembered as final.
    fs::copy_file(fs::path(std::getenv("VANTREL_TEST_HELPERS")) / "spacemgr_standin",
                  folder / "VantrelSpaceMgr");
    spaceManager->ensureRunning();
    EXPECT_TRUE(waitForLog("start", 1)) << log();
}

}  // namespace
}  // namespace vtl::manager
