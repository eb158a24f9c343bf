/*
 * Checks that suiteFolder() uses VANTREL_HOME as given and falls back to XDG_DATA_HOME plus
 * "vantrel", creating the folder with permission bits 0700. It also checks that setClock() swaps
 * in a ManualClock until it is given null again.
 */
#include "platform/os/suite_folder.h"
#include "platform/os/clock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

namespace vtl::os {
namespace {
namespace fs = std::filesystem;

TEST(SuiteFolderTest, FollowsTheEnvironmentAndIsCreatedPrivate) {
    char pattern[] = "/tmp/vtl-suite-XXXXXX";
    fs::path base = ::mkdtemp(pattern);
    // The value is copied into savedHome because setenv on the same name may change what the
    // getenv pointer shows.
    const char* saved = std::getenv("VANTREL_HOME");
    std::string savedHome = saved ? saved : "";

    ::setenv("VANTREL_HOME", (base / "home").c_str(), 1);
    EXPECT_EQ(suiteFolder(), base / "home");
    struct stat st {};
    ASSERT_EQ(::stat((base / "home").c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::unsetenv("VANTREL_HOME");
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    EXPECT_EQ(suiteFolder(), base / "data" / "vantrel");
    EXPECT_TRUE(fs::is_directory(base / "data" / "vantrel"));

    if (saved) ::setenv("VANTREL_HOME", savedHome.c_str(), 1);
    fs::remove_all(base);
}

TEST(ClockTest, ManualClockReplacesTheSystemClock) {
    ManualClock manual(5000, 100);
    setClock(&manual);
    EXPECT_EQ(clock().wallSeconds(), 5);
    // The clock starts at 5000 ms wall and 100 ms monotonic. Advancing 1500 gives 6500 ms, which
    // is 6 whole wall seconds, and a monotonic reading of 100 + 1500 = 1600.
    manual.advance(1500);
    EXPECT_EQ(clock().wallSeconds(), 6);
    EXPECT_EQ(clock().monotonicMs(), 1600);
    setClock(nullptr);
    EXPECT_GT(clock().wallSeconds(), 1'700'000'000);
}

}  // namespace
}  // namespace vtl::os
