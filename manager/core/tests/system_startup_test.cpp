// Modules by absolute path only, kept loaded for their exports; instance
// locks from the runtime folder.

#include <gtest/gtest.h>

#include <cstdlib>

#include "manager/core/system_startup.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;

TEST(ModuleSetTest, LoadsOnlyByAbsolutePathAndKeepsTheExports) {
    const char* helpers = std::getenv("VANTREL_TEST_HELPERS");
    ASSERT_TRUE(helpers);
    const fs::path module = fs::path(helpers) / "vtl_test_module.so";
    ModuleSet modules;
    // A bare file name is refused even if a file by that name could be found elsewhere.
    EXPECT_FALSE(modules.load("vtl_test_module.so"));
    EXPECT_FALSE(modules.load(fs::path(helpers) / "libAbsent.so"));
    ASSERT_TRUE(modules.load(module));
    using Answer = int (*)();
    // Symbols are looked up by the module's file name, not its full path.
    auto answer = reinterpret_cast<Answer>(modules.symbol("vtl_test_module.so", "vtlTestAnswer"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(modules.symbol("vtl_test_module.so", "absent"), nullptr);
    // A name that was never loaded gives null even for a symbol that exists in another module.
    EXPECT_EQ(modules.symbol("libLUMOM.so", "vtlTestAnswer"), nullptr);
}

TEST(SystemInstanceLockTest, TheSecondTakerIsRefusedUntilTheFirstEnds) {
    testing::TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto first = takeSystemInstanceLock("__Pek__MANAGER_4_0_1_");
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(runtime / "vantrel/__Pek__MANAGER_4_0_1_.lock"));
    EXPECT_FALSE(takeSystemInstanceLock("__Pek__MANAGER_4_0_1_"));
    // Releasing the first holder frees the lock for a new taker.
    first.reset();
    EXPECT_TRUE(takeSystemInstanceLock("__Pek__MANAGER_4_0_1_"));
}

}  // namespace
}  // namespace vtl::manager
