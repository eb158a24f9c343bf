/*
 * Tests run in a fresh temporary folder per case. They check four things: a key file is created on
 * demand as 32 owner-only bytes; data sealed with it opens again only under that same key and only
 * if unaltered; key files with loose modes, another owner, a symlink in their place or a short
 * length are reported Unsafe and left byte for byte as they were; and replacing a file's contents
 * retries a failing rename and keeps the old contents when every attempt fails.
 */
#include "platform/os/data_protection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/os/atomic_file.h"

namespace vtl::os {
namespace {
namespace fs = std::filesystem;
using Creation = DataProtection::Creation;
using KeyState = DataProtection::KeyState;

class DataProtectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in pattern and returns it, so dir_ is a newly made folder and
        // key_ names a file not yet created.
        char pattern[] = "/tmp/vtl-protect-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        key_ = dir_ / "Vantrel.key";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
    fs::path key_;
};

TEST_F(DataProtectionTest, ProtectsAndOpensWithTheSameKeyOnly) {
    // UseExisting must report Missing and create nothing, which the next check confirms.
    EXPECT_EQ(DataProtection::open(key_, Creation::UseExisting).state(), KeyState::Missing);
    EXPECT_FALSE(fs::exists(key_));

    const DataProtection created = DataProtection::open(key_, Creation::CreateWhenMissing);
    ASSERT_TRUE(created.ready());
    struct stat st {};
    ASSERT_EQ(::stat(key_.c_str(), &st), 0);
    // Only the owner's read and write bits, and 32 bytes of key material.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_TRUE(fs::is_empty(dir_) == false);
    // Exactly one entry in the folder, the key itself, so no temporary file is left behind by
    // creation.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    const std::vector<uint8_t> clear(255, 'x');
    const auto sealed = created.protect(clear);
    ASSERT_TRUE(sealed);
    // 255 bytes of clear text come back as 287, so sealing adds a fixed 32 bytes here.
    ASSERT_EQ(sealed->size(), 287u);
    EXPECT_TRUE(DataProtection::looksProtected(*sealed));
    // Same key and same clear text still give different sealed bytes on a second call.
    EXPECT_NE(created.protect(clear), sealed);  // a fresh nonce every time

    // With the key present, CreateWhenMissing must read it rather than make a new one; the
    // successful unprotect below proves it is the same key.
    const DataProtection reopened = DataProtection::open(key_, Creation::CreateWhenMissing);
    ASSERT_TRUE(reopened.ready());
    EXPECT_EQ(reopened.unprotect(*sealed), clear);

    std::vector<uint8_t> changed = *sealed;
    // One bit flipped in the middle, then one in the last byte: each must make unprotect fail
    // rather than return altered text.
    changed[100] ^= 1;
    EXPECT_FALSE(reopened.unprotect(changed));
    changed = *sealed;
    changed.back() ^= 1;
    EXPECT_FALSE(reopened.unprotect(changed));

    // A newly created key differs from the removed one, so the old sealed data no longer opens.
    fs::remove(key_);
    const DataProtection other = DataProtection::open(key_, Creation::CreateWhenMissing);
    ASSERT_TRUE(other.ready());
    EXPECT_FALSE(other.unprotect(*sealed));
}

TEST_F(DataProtectionTest, KeyFilesOthersCouldUseAreNeverUsedOrReplaced) {
    ASSERT_TRUE(DataProtection::open(key_, Creation::CreateWhenMissing).ready());
    // Kept to show that the refused opens below never rewrite the key.
    const std::string bytes = read(key_);

    // 0640 lets the group read and 0604 lets everyone else; either mode is Unsafe even with
    // CreateWhenMissing, and the bytes stay unchanged.
    ASSERT_EQ(::chmod(key_.c_str(), 0640), 0);
    EXPECT_EQ(DataProtection::open(key_, Creation::CreateWhenMissing).state(), KeyState::Unsafe);
    ASSERT_EQ(::chmod(key_.c_str(), 0604), 0);
    EXPECT_EQ(DataProtection::open(key_, Creation::CreateWhenMissing).state(), KeyState::Unsafe);
    EXPECT_EQ(read(key_), bytes);

    // A symbolic link in the key's place, even to a good key.
    ASSERT_EQ(::chmod(key_.c_str(), 0600), 0);
    // Another user's key file (only root can hand one over to try it).
    if (::geteuid() == 0) {
        const fs::path foreign = dir_ / "foreign.key";
        fs::copy_file(key_, foreign);
        // Hands the copy to another uid, which only root may do, hence the geteuid guard.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(DataProtection::open(foreign, Creation::CreateWhenMissing).state(),
                  KeyState::Unsafe);
    }
    const fs::path link = dir_ / "linked.key";
    fs::create_symlink(key_, link);
    // A link to a good 0600 key is still Unsafe.
    EXPECT_EQ(DataProtection::open(link, Creation::CreateWhenMissing).state(), KeyState::Unsafe);

    // A short key file is not topped up.
    const fs::path shortKey = dir_ / "short.key";
    { std::ofstream(shortKey) << "short"; }
    ASSERT_EQ(::chmod(shortKey.c_str(), 0600), 0);
    EXPECT_EQ(DataProtection::open(shortKey, Creation::CreateWhenMissing).state(),
              KeyState::Unsafe);
    EXPECT_EQ(read(shortKey), "short");

    const DataProtection none = DataProtection::open(dir_ / "absent.key", Creation::UseExisting);
    // An object whose key is Missing protects nothing.
    EXPECT_FALSE(none.protect(std::vector<uint8_t>(4)));
}

TEST_F(DataProtectionTest, ReplacingAFileRetriesTheRename) {
    const fs::path target = dir_ / "file";
    { std::ofstream(target) << "old"; }
    int attempts = 0;
    ReplaceOptions options;
    // Two retries mean three rename calls in all; the zero delay keeps the test quick, and the
    // injected rename only counts and always answers EBUSY.
    options.renameRetries = 2;
    options.retryDelay = std::chrono::milliseconds(0);
    options.rename = [&](const fs::path&, const fs::path&) { return ++attempts, EBUSY; };
    EXPECT_EQ(replaceFileContents(target, "new", options), EBUSY);
    EXPECT_EQ(attempts, 3);
    // After the failure the target keeps its old contents and the temporary file beside it is
    // gone.
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(fs::exists(dir_ / "file.tmp"));
    // Default options use the real rename, which succeeds and returns 0.
    EXPECT_EQ(replaceFileContents(target, "new"), 0);
    EXPECT_EQ(read(target), "new");
}

}  // namespace
}  // namespace vtl::os
