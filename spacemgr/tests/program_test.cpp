// The program as the manager runs it: only beside a live manager, only once,
// and ended by either of the manager's events (waiting or working), by the
// manager's end, or by a signal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "common/profile.h"
#include "manager/core/space_manager_process.h"
#include "manager/core/storage_monitor.h"
#include "platform/os/instance_lock.h"
#include "platform/os/named_event.h"
#include "platform/os/testing/private_tmpfs.h"

namespace {
namespace fs = std::filesystem;
using vtl::os::InstanceLock;
using vtl::os::NamedEvent;

// Waits up to `limitMs` for the child; its status, or -1 when it still runs.
int waitBounded(pid_t pid, int limitMs) {
    // Probes with WNOHANG every 5 ms instead of blocking, so a child that never ends cannot hang
    // the test. With limitMs 0 the loop body runs once, which makes this a non-blocking "has it
    // ended yet" check.
    for (int waited = 0; waited <= limitMs; waited += 5) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // -1 means the child was not reaped within the limit; callers read that as "still runs".
    return -1;
}

// Empty when VANTREL_BIN_DIR is unset; SetUp asserts on this, so every test stops before trying to
// spawn an empty path.
std::string programPath() {
    const char* bin = std::getenv("VANTREL_BIN_DIR");
    return bin ? (fs::path(bin) / "VantrelSpaceMgr").string() : std::string();
}

// Stands in for the manager: a runtime folder and an event scope of its own
// (so parallel tests never meet), the manager's instance lock and its two
// events, and the environment the program is started with.
class FakeManager {
  public:
    // The scope goes into this process's own environment, and launch copies that environment to
    // the child, so the program sees the same scope as the fake manager.
    explicit FakeManager(const fs::path& scratch, const std::string& scope)
        : runtime_(scratch / "run"), scope_(scope) {
        fs::create_directories(runtime_ / "vantrel");
        // Owner-only access (0700) on the runtime folder, as the XDG Base Directory specification
        // requires of XDG_RUNTIME_DIR.
        fs::permissions(runtime_, fs::perms::owner_all);
        fs::permissions(runtime_ / "vantrel", fs::perms::owner_all);
        ::setenv("VANTREL_EVENT_SCOPE", scope_.c_str(), 1);
    }
    // Removes both event names so they do not outlive the test; the lock member is left to its own
    // destructor.
    ~FakeManager() {
        NamedEvent::remove(NamedEvent::kManagerSettingChanged);
        NamedEvent::remove(NamedEvent::kManagerTerminating);
    }
    // CreateIfMissing also opens events a killed holder left behind, which the first test depends
    // on.
    void makeEvents() {
        settingChanged =
            NamedEvent::open(NamedEvent::kManagerSettingChanged, NamedEvent::Open::CreateIfMissing);
        terminating =
            NamedEvent::open(NamedEvent::kManagerTerminating, NamedEvent::Open::CreateIfMissing);
    }
    // Takes the manager's instance lock in the same folder where spaceManagerRuns looks for the
    // program's lock; false when someone else holds it.
    bool takeLock() {
        lock = InstanceLock::take(lockFolder(), InstanceLock::kManagerFirst);
        return lock.has_value();
    }
    // On failure a fatal gtest assertion ends only start() itself; the calling test records the
    // failure and goes on.
    void start() {
        makeEvents();
        ASSERT_TRUE(settingChanged && terminating);
        ASSERT_TRUE(takeLock());
    }
    fs::path lockFolder() const { return runtime_ / "vantrel"; }
    // The program's own lock name; waitUntilRunning polls this to learn that the program got past
    // its single-copy check.
    bool spaceManagerRuns() const { return InstanceLock::isHeld(lockFolder(), "VantrelSpaceMgr"); }

    // Starts the program with `home` as its suite folder and standard error
    // in `errFile` (when given).
    pid_t launch(const fs::path& home, const fs::path& errFile = {}) {
        // Drops any inherited VANTREL_HOME and XDG_RUNTIME_DIR so the two values pushed below are
        // the only ones the child gets.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "VANTREL_HOME=", 13) != 0 &&
                std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.emplace_back(*e);
        env.push_back("VANTREL_HOME=" + home.string());
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
        // envp points into the strings of env, so env must stay alive until posix_spawn returns;
        // both live until the end of launch.
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        // Redirects the child's file descriptor 2 into errFile and truncates it on each launch;
        // without errFile the child writes to the test's own stderr.
        if (!errFile.empty())
            ::posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string program = programPath();
        // argv[0] is the program path itself; the const_cast only fits posix_spawn's non-const
        // argv type.
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        // posix_spawn reports failure through its return value; pid is reset to -1 so callers can
        // simply test pid > 0.
        if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        ::posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Public so tests can fire the events directly and end the "manager" by resetting lock.
    std::optional<NamedEvent> settingChanged;
    std::optional<NamedEvent> terminating;
    std::optional<InstanceLock> lock;

  private:
    // Passed to the child as XDG_RUNTIME_DIR; both instance locks live in its "vantrel" subfolder.
    fs::path runtime_;
    std::string scope_;
};

// Each test: its own scratch folder with a suite folder and a recording root.
class SpaceManagerProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(programPath().empty());
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the new folder's path.
        char pattern[] = "/tmp/vtl-spaceproc-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        scratch_ = pattern;
        home_ = scratch_ / "home";
        fs::create_directories(home_ / "save");
        // The profile that main reads through suite / "Vantrel.ini" to build its drive map.
        std::ofstream(home_ / "Vantrel.ini") << "[SAVE_FOLDER]\nSAVE_FOLDER=C:\\save\n";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The scope joins this process's pid with the test name, e.g.
        // "p4242-ASecondCopyEndsAtOnceAndTheFirstKeepsRunning", so parallel test processes and
        // tests within one process get different event names.
        manager_.emplace(scratch_, "p" + std::to_string(::getpid()) + "-" + info->name());
    }
    // Kills any child that still runs before the scratch folder is removed; manager_.reset() then
    // removes the events.
    void TearDown() override {
        for (pid_t pid : started_)
            if (waitBounded(pid, 0) == -1) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        manager_.reset();
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }
    // Each started pid is recorded so TearDown can end it even when an assertion cut the test
    // short.
    pid_t launch(const fs::path& errFile = {}) {
        const pid_t pid = manager_->launch(home_, errFile);
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    // Waits until the program holds its own lock, i.e. has started.
    bool waitUntilRunning(int limitMs = 10'000) {
        // Polls every 5 ms for up to limitMs, 10 s by default.
        for (int waited = 0; waited < limitMs; waited += 5) {
            if (manager_->spaceManagerRuns()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static void expectCleanExit(int status) {
        // Stops here on a timeout so that WIFEXITED never reads the -1 placeholder.
        ASSERT_NE(status, -1) << "it did not end";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    static std::string readFile(const fs::path& file) {
        std::ostringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    }

    fs::path scratch_;
    fs::path home_;
    std::optional<FakeManager> manager_;
    std::vector<pid_t> started_;
};

TEST_F(SpaceManagerProgramTest, WithoutALiveManagerItSaysSoAndEndsWithZero) {
    const fs::path err = scratch_ / "err";
    // No events at all; then the events a killed manager left behind.
    for (bool leftBehind : {false, true}) {
        if (leftBehind) {
            // The pipe lets the forked "manager" tell the parent whether it got the lock before
            // the parent kills it.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            // The child creates the events and takes the manager lock, then pauses; SIGKILL gives
            // it no chance to clean up, as with a crashed manager.
            const pid_t dead = ::fork();
            ASSERT_GE(dead, 0);
            if (dead == 0) {
                manager_->makeEvents();
                const bool locked = manager_->takeLock();
                (void)!::write(ready[1], &locked, 1);
                ::pause();
                ::_exit(0);
            }
            bool locked = false;
            // Blocks until the child has written its one byte.
            ASSERT_EQ(::read(ready[0], &locked, 1), 1);
            ::close(ready[0]);
            ::close(ready[1]);
            ASSERT_TRUE(locked);
            ::kill(dead, SIGKILL);
            ::waitpid(dead, nullptr, 0);
            // Confirms that the events outlived the kill, so the second round really meets stale
            // events without a live lock.
            ASSERT_TRUE(NamedEvent::open(NamedEvent::kManagerSettingChanged,
                                         NamedEvent::Open::ExistingOnly));
        }
        // In both rounds the program must refuse, end with 0 and print its start-up message on
        // stderr.
        const pid_t pid = launch(err);
        ASSERT_GT(pid, 0);
        expectCleanExit(waitBounded(pid, 10'000));
        EXPECT_NE(readFile(err).find("The VantrelSpaceMgr must be run by the Vantrel"),
                  std::string::npos)
            << "left behind: " << leftBehind << "\n"
            << readFile(err);
    }
}

TEST_F(SpaceManagerProgramTest, ASecondCopyEndsAtOnceAndTheFirstKeepsRunning) {
    manager_->start();
    const pid_t first = launch();
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntilRunning());
    const fs::path err = scratch_ / "err2";
    const pid_t second = launch(err);
    ASSERT_GT(second, 0);
    // The second copy fails to take its own lock and must end within 5 s.
    expectCleanExit(waitBounded(second, 5'000));
    // Nothing on stderr: main returns before any message when its lock is taken.
    EXPECT_EQ(readFile(err), "") << "a second copy is refused quietly";
    // A zero-limit probe: the first copy must still run.
    EXPECT_EQ(waitBounded(first, 0), -1) << "the first one ended";

    manager_->terminating->set();
    expectCleanExit(waitBounded(first, 5'000));
    // The program must have consumed the terminating event, so the event is no longer set.
    EXPECT_FALSE(manager_->terminating->isSet()) << "the event was not taken";
}

TEST_F(SpaceManagerProgramTest, EitherEventOrTheManagersEndStopsItWhileItWaits) {
    manager_->start();
    for (const char* cause :
         {"setting changed", "terminating", "manager gone", "SIGTERM", "SIGINT"}) {
        const std::string why = cause;
        // The "manager gone" round releases the lock, so the rounds after it take it again.
        if (!manager_->lock) {
            ASSERT_TRUE(manager_->takeLock());
        }
        const pid_t pid = launch();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntilRunning()) << cause;
        // 300 ms puts the program well inside its wait between checks before the cause is applied.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside its wait
        ASSERT_EQ(waitBounded(pid, 0), -1) << cause << ": it ended by itself";
        if (why == "setting changed") manager_->settingChanged->set();
        if (why == "terminating") manager_->terminating->set();
        if (why == "manager gone") manager_->lock.reset();
        if (why == "SIGTERM") ::kill(pid, SIGTERM);
        if (why == "SIGINT") ::kill(pid, SIGINT);
        // The wait is 5 s between checks; it must not run out first.
        const auto asked = std::chrono::steady_clock::now();
        // 3 s is less than the 5 s between checks, so an exit within it must come from the cause
        // and not from the wait running out.
        const int status = waitBounded(pid, 3'000);
        SCOPED_TRACE(cause);
        expectCleanExit(status);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(3'000));
    }
}

TEST_F(SpaceManagerProgramTest, TheFirstStorageTickStartsItAndShutdownEndsIt) {
    // Here the manager's own classes start the program, and the fake supplies only the manager's
    // lock.
    ASSERT_TRUE(manager_->takeLock());
    ::setenv("XDG_RUNTIME_DIR", (scratch_ / "run").c_str(), 1);
    ::setenv("VANTREL_HOME", home_.c_str(), 1);
    ::setenv("VANTREL_PROGRAM_PATH", fs::path(programPath()).parent_path().c_str(), 1);
    // The environment set just above is the same one launch would pass, placed in this process for
    // the process the manager classes start.
    auto spaceManager = vtl::manager::SpaceManagerProcess::create(
        vtl::os::siblingProgram("VantrelSpaceMgr"), {5'000, 1'000});
    ASSERT_TRUE(spaceManager);
    // The manager's first storage tick starts it.
    const vtl::manager::TextLookup texts;
    // An empty drive map; the test needs only the first checkDisk to start the program.
    vtl::manager::StorageMonitor monitor(*spaceManager, vtl::os::DriveMap(), texts);
    monitor.checkDisk();
    ASSERT_TRUE(waitUntilRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Still running after 300 ms means the program accepted this manager and did not end by
    // itself.
    EXPECT_TRUE(spaceManager->running()) << "it did not accept the manager";

    const auto asked = std::chrono::steady_clock::now();
    spaceManager->stop(vtl::manager::SpaceManagerControl::StopReason::Shutdown);
    EXPECT_FALSE(spaceManager->running());
    // Well inside the 5 s given to the event: it heard it.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(4'000));
    // After the stop, the program's own lock must be free as well.
    EXPECT_FALSE(manager_->spaceManagerRuns());
}

// The defaults mean "did not get that far": not mounted, no status (-1) and no reaction time (-1).
struct BusyOutcome {
    bool mounted = false;
    char why[160] = {};
    bool deleting = false;
    int status = -1;
    double reactionMs = -1;
    int filesLeft = 0;
};

// Counts the entries directly in folder, without recursion; 0 when the folder cannot be read.
int countFiles(const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

// In a child with its own tmpfs: a drive kept full by a file outside the
// tree, so the program deletes recording after recording until the manager's
// "_EVENT_ManagerSettingChanged_" stops it.
BusyOutcome stopWhileDeleting(const fs::path& mountPoint, FakeManager& manager) {
    BusyOutcome out;
    std::string why;
    // A private tmpfs of 5200m keeps the full drive away from the real file system; why carries
    // the reason when the mount is refused.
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
        // A 1 MiB block written 100 times: a 100 MiB filler outside the recording tree, which the
        // program does not delete.
        const std::string block(1 << 20, 'f');
        for (int i = 0; i < 100; ++i)
            filler << block;
    }
    constexpr int kFiles = 3000;
    // Names encode i as hours, minutes and seconds, e.g. i = 125 gives "_000205"; every name is
    // distinct and holds one byte.
    for (int i = 0; i < kFiles; ++i) {
        char name[96];
        std::snprintf(name, sizeof name, "10.0.0.1-80-1-20260101_%.2d%.2d%.2d-20260101_235959.avi",
                      i / 3600, i / 60 % 60, i % 60);
        std::ofstream(day / name) << "x";
    }

    // Inside the namespace the user is another, and so are the event names.
    manager.makeEvents();
    // An early return leaves status at -1 and deleting false, which the test reports as failures.
    if (!manager.settingChanged || !manager.terminating || !manager.takeLock()) return out;
    const pid_t pid = manager.launch(home);
    if (pid <= 0) return out;

    // The first check comes 5 s after the start.
    for (int waited = 0; waited < 15'000 && !out.deleting; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out.deleting = countFiles(day) < kFiles - 20;
    }
    const auto asked = std::chrono::steady_clock::now();
    manager.settingChanged->set();
    // Waits at most 2 s; the reaction time is measured from the moment the event was set.
    out.status = waitBounded(pid, 2000);
    out.reactionMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    // Kills a program that did not end, so it never outlives this child.
    if (out.status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    out.filesLeft = countFiles(day);
    NamedEvent::remove(NamedEvent::kManagerSettingChanged);
    NamedEvent::remove(NamedEvent::kManagerTerminating);
    return out;
}

TEST_F(SpaceManagerProgramTest, TheSettingsEventEndsItPromptlyInTheMiddleOfDeleting) {
    const fs::path mountPoint = scratch_ / "drive";
    fs::create_directories(mountPoint);
    const auto result =
        vtl::os::testing::resultOfChild([&] { return stopWhileDeleting(mountPoint, *manager_); });
    ASSERT_TRUE(result) << "the child died";
    // Without the private tmpfs the test is skipped rather than failed, and the mount's reason is
    // shown.
    if (!result->mounted) GTEST_SKIP() << result->why;
    EXPECT_TRUE(result->deleting) << "it never began to delete";
    ASSERT_NE(result->status, -1) << "it did not end";
    EXPECT_TRUE(WIFEXITED(result->status));
    EXPECT_EQ(WEXITSTATUS(result->status), 0);
    // Files left over show that the event stopped the program in the middle of deleting, not after
    // it had run out of work.
    EXPECT_GT(result->filesLeft, 0) << "it ran out of work before the stop";
    // Bounded generously for a loaded machine; the benchmark measures it.
    EXPECT_LT(result->reactionMs, 1000);
    std::printf("ended %.1f ms after the event with %d recordings left\n", result->reactionMs,
                result->filesLeft);
}

}  // namespace
