// Instance locks, named events and child processes, with real processes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/os/child_process.h"
#include "platform/os/instance_lock.h"
#include "platform/os/named_event.h"
#include "platform/os/suite_folder.h"

namespace {
namespace fs = std::filesystem;
using namespace vtl::os;
using Clock = std::chrono::steady_clock;

// The folder comes from VANTREL_TEST_HELPERS; when that is unset the path is empty, and SetUp
// fails on it.
fs::path helperProgram() {
    const char* bin = std::getenv("VANTREL_TEST_HELPERS");
    return bin ? fs::path(bin) / "process_helper" : fs::path();
}

// A private runtime folder and an event scope of its own for each test, so
// tests running side by side never share a lock or an event.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(helperProgram().empty());
        char pattern[] = "/tmp/vtl-proc-XXXXXX";
        // mkdtemp rewrites the X's in pattern itself, so folder_ takes the created name from
        // pattern.
        ASSERT_TRUE(::mkdtemp(pattern));
        folder_ = pattern;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus test name, e.g. pid 4321 in test Foo gives "t4321-Foo". It is set in
        // VANTREL_EVENT_SCOPE before any event is opened.
        scope_ = std::string("t") + std::to_string(::getpid()) + "-" + info->name();
        ::setenv("VANTREL_EVENT_SCOPE", scope_.c_str(), 1);
    }
    void TearDown() override {
        // Only events made through event() are recorded, so only they are removed.
        for (const std::string& name : events_)
            NamedEvent::remove(name);
        ::unsetenv("VANTREL_EVENT_SCOPE");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    NamedEvent event(const std::string& name) {
        // The name is recorded before opening, so TearDown removes it even if a later check fails.
        events_.push_back(name);
        auto made = NamedEvent::open(name, NamedEvent::Open::CreateIfMissing);
        EXPECT_TRUE(made);
        return std::move(*made);
    }
    static double msSince(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    fs::path folder_;
    std::string scope_;
    std::vector<std::string> events_;
};

TEST_F(ProcessTest, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    std::string why;
    auto first = InstanceLock::take(folder_, InstanceLock::kManagerFirst, &why);
    ASSERT_TRUE(first) << why;
    EXPECT_TRUE(fs::exists(folder_ / "__Pek__MANAGER_4_0_1_.lock"));
    // While first holds the lock a second take fails, and isHeld only looks.
    EXPECT_FALSE(InstanceLock::take(folder_, InstanceLock::kManagerFirst));
    EXPECT_TRUE(InstanceLock::isHeld(folder_, InstanceLock::kManagerFirst));
    // The other instance's lock is a lock of its own.
    EXPECT_FALSE(InstanceLock::isHeld(folder_, InstanceLock::kManagerSecond));
    EXPECT_TRUE(InstanceLock::take(folder_, InstanceLock::kManagerSecond));
    // Looking never takes it away from the holder.
    EXPECT_FALSE(InstanceLock::take(folder_, InstanceLock::kManagerFirst));
    // Destroying the holder releases the lock, so it can be taken again.
    first.reset();
    EXPECT_FALSE(InstanceLock::isHeld(folder_, InstanceLock::kManagerFirst));
    EXPECT_TRUE(InstanceLock::take(folder_, InstanceLock::kManagerFirst));
}

TEST_F(ProcessTest, ALockHeldByAnotherProcessIsFreedWhenItIsKilled) {
    auto holder =
        ChildProcess::start(helperProgram(), {"hold-lock", folder_.string(), "VantrelViewer"});
    ASSERT_TRUE(holder);
    const auto start = Clock::now();
    // Polls every 5 ms for up to 10 s until the child has taken the lock.
    while (!InstanceLock::isHeld(folder_, "VantrelViewer") && msSince(start) < 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(InstanceLock::isHeld(folder_, "VantrelViewer"));
    EXPECT_FALSE(InstanceLock::take(folder_, "VantrelViewer"));

    ::kill(holder->pid(), SIGKILL);
    const auto status = holder->waitFor(10'000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_FALSE(InstanceLock::isHeld(folder_, "VantrelViewer"));
    EXPECT_TRUE(InstanceLock::take(folder_, "VantrelViewer"));
}

TEST_F(ProcessTest, AnEventCountsAtMostOneAndClearDrainsIt) {
    NamedEvent setter = event("Ev");
    auto waiter = NamedEvent::open("Ev", NamedEvent::Open::ExistingOnly);
    ASSERT_TRUE(waiter);
    EXPECT_FALSE(waiter->isSet());
    // Two sets before a wait leave one pending: the first wait(0) takes it and the second finds
    // nothing.
    setter.set();
    setter.set();
    EXPECT_TRUE(waiter->wait(0));
    EXPECT_FALSE(waiter->wait(0)) << "set twice was seen twice";

    setter.set();
    // clear drains a pending set, so the wait finds nothing.
    setter.clear();
    EXPECT_FALSE(waiter->wait(0));

    // Only the events of this scope are seen.
    ::setenv("VANTREL_EVENT_SCOPE", (scope_ + "x").c_str(), 1);
    // Under another scope the same name finds no event; restoring the scope afterwards lets
    // TearDown remove it.
    EXPECT_FALSE(NamedEvent::open("Ev", NamedEvent::Open::ExistingOnly));
    ::setenv("VANTREL_EVENT_SCOPE", scope_.c_str(), 1);
}

TEST_F(ProcessTest, OpeningWithoutCreateFindsOnlyExistingEvents) {
    std::string why;
    EXPECT_FALSE(NamedEvent::open("Missing", NamedEvent::Open::ExistingOnly, &why));
    EXPECT_FALSE(why.empty());
    // Empty names, slashes, ".." and spaces are refused even when creating.
    for (const char* bad : {"", "a/b", "../x", "a b"})
        EXPECT_FALSE(NamedEvent::open(bad, NamedEvent::Open::CreateIfMissing)) << bad;
    // For example, uid 1000 and scope "t42-Foo" give
    // "/vantrel-1000-t42-Foo-_EVENT_ManagerTerminating_".
    EXPECT_EQ(
        NamedEvent::systemName("_EVENT_ManagerTerminating_"),
        "/vantrel-" + std::to_string(::getuid()) + "-" + scope_ + "-_EVENT_ManagerTerminating_");
}

TEST_F(ProcessTest, AnEventIsCreatedForItsUserOnly) {
    NamedEvent made = event("Private");
    struct stat info {};
    // The system name without its leading slash, after /dev/shm/sem., is where the event's file
    // lives.
    const std::string file = "/dev/shm/sem." + NamedEvent::systemName("Private").substr(1);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // One that others may open is refused, as one made by another user would be.
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    std::string why;
    EXPECT_FALSE(NamedEvent::open("Private", NamedEvent::Open::ExistingOnly, &why));
    EXPECT_FALSE(NamedEvent::open("Private", NamedEvent::Open::CreateIfMissing));
    EXPECT_NE(why.find("another user"), std::string::npos) << why;
}

TEST_F(ProcessTest, EitherEventEndsTheWaitPromptly) {
    NamedEvent first = event("First");
    NamedEvent second = event("Second");
    auto start = Clock::now();
    // -1 on timeout; the 95 ms bound leaves room for timer granularity against the 100 ms limit.
    EXPECT_EQ(waitForEither(first, second, 100), -1);
    EXPECT_GE(msSince(start), 95);

    for (int which : {0, 1}) {
        // Sets one event after 100 ms; waitForEither returns its index, 0 or 1.
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            (which == 0 ? first : second).set();
        });
        start = Clock::now();
        EXPECT_EQ(waitForEither(first, second, 20'000), which);
        const double waited = msSince(start);
        setter.join();
        // 100 ms until the set, at most 50 ms more to notice (bounded
        // generously for a loaded machine).
        EXPECT_LT(waited, 1000) << which;
        // Neither event stays set, so the wait consumed the one it saw.
        EXPECT_FALSE(first.isSet() || second.isSet()) << "the wait did not take the event";
    }
}

TEST_F(ProcessTest, AnotherProcessWaitsForTheEventOnce) {
    NamedEvent request = event("Quit");
    // Set twice counts as one: the child's single wait takes it and nothing remains.
    request.set();
    request.set();
    auto first = ChildProcess::start(helperProgram(), {"wait-event", "Quit"});
    ASSERT_TRUE(first);
    auto status = first->waitFor(20'000);
    ASSERT_TRUE(status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(request.isSet());
}

TEST_F(ProcessTest, StopEndsAChildThatHearsTheRequest) {
    NamedEvent request = event("Stop");
    auto child = ChildProcess::start(helperProgram(), {"wait-event", "Stop"});
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->running());
    // The child exits 0 once it sees the request, so stop reports OnRequest.
    EXPECT_EQ(child->stop(&request, {20'000, 2'000}), ChildProcess::Ended::OnRequest);
    EXPECT_FALSE(child->running());
    ASSERT_TRUE(child->status());
    EXPECT_EQ(WEXITSTATUS(*child->status()), 0);
    // Stopping the ended child again reports AlreadyGone.
    EXPECT_EQ(child->stop(&request, {}), ChildProcess::Ended::AlreadyGone);
}

TEST_F(ProcessTest, AStubbornChildIsEndedByItsPidAndNoOtherProcess) {
    NamedEvent request = event("Stop");
    const fs::path ready[2] = {folder_ / "ready1", folder_ / "ready2"};
    auto stubborn = ChildProcess::start(helperProgram(), {"stubborn", ready[0].string()});
    auto namesake = ChildProcess::start(helperProgram(), {"stubborn", ready[1].string()});
    ASSERT_TRUE(stubborn && namesake);
    // The helper makes its ready file only after ignoring SIGTERM, so waiting for both files
    // ensures the signal is already ignored before stop.
    for (const fs::path& file : ready) {
        const auto start = Clock::now();
        while (!fs::exists(file) && msSince(start) < 10'000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(file));
    }

    const auto start = Clock::now();
    // Neither the request nor SIGTERM ends the child, so stop must kill it; with limits of 300 and
    // 300 ms that happens well under 5 s.
    EXPECT_EQ(stubborn->stop(&request, {300, 300}), ChildProcess::Ended::Killed);
    EXPECT_LT(msSince(start), 5000);
    ASSERT_TRUE(stubborn->status());
    EXPECT_TRUE(WIFSIGNALED(*stubborn->status()));
    EXPECT_EQ(WTERMSIG(*stubborn->status()), SIGKILL);

    // The second child runs the same program and must still be running, showing stop acted on one
    // pid only.
    EXPECT_TRUE(namesake->running()) << "a process of the same name was ended too";
    ::kill(namesake->pid(), SIGKILL);
    EXPECT_TRUE(namesake->waitFor(10'000));
}

TEST_F(ProcessTest, ProgramsAreStartedOnlyByAbsolutePath) {
    std::string why;
    // A bare name is refused with a reason, and so is an absolute path to nothing.
    EXPECT_FALSE(ChildProcess::start("process_helper", {"exit", "0"}, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(ChildProcess::start(folder_ / "absent", {}, &why));

    auto child = ChildProcess::start(helperProgram(), {"exit", "7"});
    ASSERT_TRUE(child);
    const auto status = child->waitFor(20'000);
    ASSERT_TRUE(status);
    // The child's exit code 7 comes back through the wait status.
    EXPECT_EQ(WEXITSTATUS(*status), 7);
}

TEST_F(ProcessTest, SiblingsComeFromAnAbsoluteProgramPathOnly) {
    ::setenv("VANTREL_PROGRAM_PATH", folder_.c_str(), 1);
    // An absolute, existing VANTREL_PROGRAM_PATH folder is used as the program folder.
    EXPECT_EQ(siblingProgram("VantrelSpaceMgr"), folder_ / "VantrelSpaceMgr");
    for (const char* ignored : {"relative/folder", "", "/no/such/folder"}) {
        ::setenv("VANTREL_PROGRAM_PATH", ignored, 1);
        // A relative, empty or missing folder is ignored and the executable's own folder is used
        // instead.
        EXPECT_EQ(programFolder(), executableFolder()) << ignored;
    }
    ::unsetenv("VANTREL_PROGRAM_PATH");
    // With the variable unset, the folder is that of /proc/self/exe.
    EXPECT_EQ(programFolder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
