/*
 * Tests the digest text layout, the adapter choice and the five store operations, using a store
 * file per test and an adapter list the test controls. The DigestInput and AdapterText tests call
 * the free functions directly with fixed data. StoreTest gives each test an emptied folder under
 * VANTREL_TEST_SCRATCH and an Environment whose adapters callback returns the fixture's adapters_.
 * A test can therefore change the visible hardware between calls with plugIn or by editing
 * adapters_. Store values are read and planted through the common profile helpers, apart from the
 * code under test.
 */
#include "passwordstore/password_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common/profile.h"

namespace vtl::passwordstore {
namespace {

namespace fs = std::filesystem;

// Single-letter adapter and salt texts make each piece's position visible. For example, "abcde"
// becomes "abc" + "e" + M + T + "d".
TEST(DigestInput, PiecesAroundAdapterAndSalt) {
    struct Case {
        const char* password;
        const char* expected;
    };
    // M = adapter text, T = salt.
    const Case cases[] = {
        {"abcd", "abMcTd"},                  // 2, adapter, 3rd, salt, 4th
        {"abcde", "abceMTd"},                // first three, fifth, adapter, salt, fourth
        {"abcdef", "abMcdTef"},              //
        {"abcdefghijk", "abchijkMTdefg"},    // 3 + 4, adapter, salt, 4
        {"abcdefghijkl", "abMcdefgThijkl"},  // pieces of 2, 5 and 5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digestInput(c.password, "M", "T"), c.expected) << c.password;
    }
}

// With empty adapter and salt, the digest text must be a permutation of the password. After
// sorting, it must equal the password, whose characters are already in ascending order.
TEST(DigestInput, EveryByteOfThePasswordExactlyOnce) {
    const std::string all = "0123456789AB";
    for (size_t length = 4; length <= 12; ++length) {
        const std::string password = all.substr(0, length);
        std::string input = digestInput(password, "", "");
        std::sort(input.begin(), input.end());
        EXPECT_EQ(input, password) << length;
    }
}

Adapter adapter(unsigned index, const char* name, std::vector<uint8_t> address,
                bool loopback = false) {
    return Adapter{index, name, loopback, std::move(address)};
}

// Only eth0 and eth1 are usable here. lo is loopback, tun0 has no address, dummy0 is all zeros and
// ib0 has 20 bytes, so index 3 (eth1) wins without a name. A name picks that adapter alone and
// never falls back to another.
TEST(AdapterText, LastUsableByIndexOrTheNamedOne) {
    const std::vector<Adapter> adapters = {
        adapter(1, "lo", {0, 0, 0, 0, 0, 0}, true),
        adapter(3, "eth1", {0x02, 0xab, 0xcd, 0xef, 0x01, 0x23}),
        adapter(2, "eth0", {0x02, 0, 0, 0, 0, 1}),
        adapter(5, "tun0", {}),
        adapter(4, "dummy0", {0, 0, 0, 0, 0, 0}),
        adapter(6, "ib0", std::vector<uint8_t>(20, 7)),
    };
    EXPECT_EQ(adapterText(adapters, ""), "02ABCDEF0123");
    EXPECT_EQ(adapterText(adapters, "eth0"), "020000000001");
    EXPECT_EQ(adapterText(adapters, "missing"), std::nullopt);
    EXPECT_EQ(adapterText(adapters, "dummy0"), std::nullopt);
    EXPECT_EQ(adapterText(adapters, "lo"), std::nullopt);
    // With only the loopback adapter, there is nothing to choose.
    EXPECT_EQ(adapterText(std::vector<Adapter>{adapters[0]}, ""), std::nullopt);
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets a folder named after it, removed and recreated, so no store remains from
        // an earlier run.
        folder_ = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "stores" / info->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        env_.storeFile = folder_ / "VantrelStore.ini";
        // The callback reads adapters_ at call time, so changes made later in a test are seen by
        // the next store call.
        env_.adapters = [this] { return adapters_; };
    }

    // One adapter, eth0 at index 2; plugIn(1) gives the text "020000000001" and plugIn(9) ends in
    // "09".
    void plugIn(uint8_t last) { adapters_ = {adapter(2, "eth0", {0x02, 0, 0, 0, 0, last})}; }
    std::optional<std::string> value(std::string_view name) const {
        return common::readProfileString(env_.storeFile, kKeyPath, name);
    }
    unsigned mode() const {
        struct stat info {};
        ::stat(env_.storeFile.c_str(), &info);
        // info starts zeroed, so a missing file reports mode 0.
        return info.st_mode & 07777;
    }

    fs::path folder_;
    Environment env_;
    std::vector<Adapter> adapters_;
};

// With no store and one adapter, the first call makes the section and at once stores the digest of
// "tulip". The enable flag starts at 0.
TEST_F(StoreTest, FirstCallMakesTheStoreAndStoresTheInitialPasswordOnce) {
    plugIn(1);
    EXPECT_EQ(isEnablePasswd(env_), 0);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(value(kMarkerValue), kMarkerInitialised);
    ASSERT_TRUE(value(kSaltValue));
    EXPECT_EQ(value(kSaltValue)->size(), 52u);
    const auto digest = value(kDigestValue);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, md5Hex(digestInput("tulip", "020000000001", *value(kSaltValue))));
    EXPECT_EQ(isAdmin(env_, "tulip"), 1);

    // A second call leaves the digest alone, even on another adapter.
    plugIn(2);
    // The marker is already initialised, so the initial password is not digested again on the new
    // adapter.
    EXPECT_EQ(isEnablePasswd(env_), 0);
    EXPECT_EQ(value(kDigestValue), digest);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(StoreTest, WithoutAnAdapterTheFirstMarkerStaysUntilOneAppears) {
    // With no adapters, storeDigest fails, so the fresh marker and the missing digest both remain.
    EXPECT_EQ(isEnablePasswd(env_), 0);
    EXPECT_EQ(value(kMarkerValue), kMarkerFresh);
    EXPECT_FALSE(value(kDigestValue));
    EXPECT_EQ(enablePasswd(env_, 1), 1);
    EXPECT_EQ(isEnablePasswd(env_), 1);
    EXPECT_EQ(isAdmin(env_, "tulip"), kStoreError);  // no digest yet

    plugIn(1);
    // The next call after an adapter appears completes the pending initial password, and the
    // enable flag set earlier is kept.
    EXPECT_EQ(isEnablePasswd(env_), 1);
    EXPECT_EQ(value(kMarkerValue), kMarkerInitialised);
    EXPECT_EQ(isAdmin(env_, "tulip"), 1);
}

TEST_F(StoreTest, ConfiguredInitialPasswordIsUsedThenRemoved) {
    plugIn(1);
    // The profile is planted as an installer would write it: without a salt, with a fresh marker
    // and its own initial password.
    ASSERT_EQ(common::writeProfileString(env_.storeFile, kKeyPath, kEnableValue, "0"), 0);
    ASSERT_EQ(common::writeProfileString(env_.storeFile, kKeyPath, kMarkerValue, kMarkerFresh), 0);
    ASSERT_EQ(
        common::writeProfileString(env_.storeFile, kKeyPath, kInitialPasswordValue, "orchid7"), 0);
    EXPECT_EQ(isEnablePasswd(env_), 0);
    // After the digest is made, the clear-text initial password is gone and "tulip" no longer
    // matches.
    EXPECT_FALSE(value(kInitialPasswordValue));
    EXPECT_EQ(value(kSaltValue)->size(), 52u);  // an installer without a salt gets one
    EXPECT_EQ(isAdmin(env_, "orchid7"), 1);
    EXPECT_EQ(isAdmin(env_, "tulip"), 0);
}

TEST_F(StoreTest, WriteAndCheckPasswords) {
    plugIn(1);
    ASSERT_EQ(isEnablePasswd(env_), 0);
    struct Write {
        const char* password;
        const char* confirmation;
        int expected;
    };
    const Write writes[] = {
        {"abc", "abc", kLengthError},
        {"abcdefghijklm", "abcdefghijklm", kLengthError},
        {"abc", "abcdefghijklm", kLengthError},
        {"abc", "abcd", kNo},   // one valid length: they differ
        {"abcd", "abce", kNo},  // "0000" stays as it was
        {nullptr, nullptr, kLengthError},
    };
    const auto before = value(kDigestValue);
    for (const Write& w : writes) {
        EXPECT_EQ(writePasswd(env_, w.password, w.confirmation), w.expected)
            << (w.password ? w.password : "null");
    }
    EXPECT_EQ(value(kDigestValue), before);

    // Lengths count UTF-8 bytes: seven characters, fourteen bytes.
    EXPECT_EQ(writePasswd(env_, "ääääääa", "ääääääa"), kLengthError);
    EXPECT_EQ(writePasswd(env_, "päß1", "päß1"), 1);
    EXPECT_EQ(mode(), 0600u);
    struct Check {
        const char* password;
        int expected;
    };
    const Check checks[] = {
        {"päß1", 1},
        {"päß2", 0},
        {"tulip", 0},
        {"abc", kLengthError},
        {"abcdefghijklm", kLengthError},
        {"", kLengthError},
        {nullptr, kLengthError},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(isAdmin(env_, c.password), c.expected) << (c.password ? c.password : "null");
    }
    // The digest is bound to the adapter.
    plugIn(9);
    // A different address changes the digest text, so the right password no longer matches.
    EXPECT_EQ(isAdmin(env_, "päß1"), 0);
    adapters_.clear();
    // With no adapters, checking answers kNo, writing answers kNo and isLanCard finds no card.
    EXPECT_EQ(isAdmin(env_, "päß1"), 0);
    EXPECT_EQ(writePasswd(env_, "abcd", "abcd"), 0);
    EXPECT_EQ(isLanCard(env_), 0);
}

TEST_F(StoreTest, LengthErrorsComeBeforeTheStore) {
    EXPECT_EQ(isAdmin(env_, "abc"), kLengthError);
    EXPECT_FALSE(fs::exists(env_.storeFile));
    // The length check failed before the store was touched; with a valid length, an absent store
    // is a store error and is not created.
    EXPECT_EQ(isAdmin(env_, "abcd"), kStoreError);  // no store to check against
}

TEST_F(StoreTest, AStoreOthersCouldWriteOrWithoutItsFlagIsRefused) {
    plugIn(1);
    ASSERT_EQ(isEnablePasswd(env_), 0);
    // 0620 adds group write and 0602 adds world write; each is refused by every operation.
    ASSERT_EQ(::chmod(env_.storeFile.c_str(), 0620), 0);
    EXPECT_EQ(isEnablePasswd(env_), kStoreError);
    EXPECT_EQ(isAdmin(env_, "tulip"), kStoreError);
    EXPECT_EQ(writePasswd(env_, "abcd", "abcd"), kStoreError);
    EXPECT_EQ(enablePasswd(env_, 1), kStoreError);
    ASSERT_EQ(::chmod(env_.storeFile.c_str(), 0602), 0);
    EXPECT_EQ(isAdmin(env_, "tulip"), kStoreError);

    ASSERT_EQ(::chmod(env_.storeFile.c_str(), 0600), 0);
    ASSERT_EQ(common::updateProfile(
                  env_.storeFile, [](common::Profile& p) { p.removeKey(kKeyPath, kEnableValue); }),
              0);
    // Without its flag, or with the non-numeric "yes", the enable value is unreadable.
    EXPECT_EQ(isEnablePasswd(env_), kStoreError);
    ASSERT_EQ(common::writeProfileString(env_.storeFile, kKeyPath, kEnableValue, "yes"), 0);
    EXPECT_EQ(isEnablePasswd(env_), kStoreError);

    // Another user's store (only a real root can hand the file over).
    if (::chown(env_.storeFile.c_str(), 4242, static_cast<gid_t>(-1)) == 0) {
        EXPECT_EQ(isEnablePasswd(env_), kStoreError);
        EXPECT_EQ(isAdmin(env_, "tulip"), kStoreError);
        ASSERT_EQ(::chown(env_.storeFile.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    }

    const fs::path elsewhere = folder_ / "elsewhere.ini";
    fs::rename(env_.storeFile, elsewhere);
    // Even though the target is a proper 0600 file, the link itself is refused.
    fs::create_symlink(elsewhere, env_.storeFile);
    EXPECT_EQ(isEnablePasswd(env_), kStoreError);
    EXPECT_EQ(isAdmin(env_, "tulip"), kStoreError);
}

TEST_F(StoreTest, RequirementFollowsEnablePasswd) {
    plugIn(1);
    // enablePasswd on an absent store makes it with a fresh marker; the next isEnablePasswd then
    // stores the initial password.
    EXPECT_EQ(enablePasswd(env_, 1), 1);
    EXPECT_EQ(isEnablePasswd(env_), 1);
    EXPECT_EQ(isAdmin(env_, "tulip"), 1);  // a fresh store still gets its initial password
    EXPECT_EQ(enablePasswd(env_, 0), 0);
    EXPECT_EQ(isEnablePasswd(env_), 0);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(StoreTest, AdapterChoiceInTheStore) {
    // Without a choice, eth1 (index 3, ending in 02) is used.
    adapters_ = {adapter(2, "eth0", {0x02, 0, 0, 0, 0, 1}),
                 adapter(3, "eth1", {0x02, 0, 0, 0, 0, 2})};
    ASSERT_EQ(writePasswd(env_, "abcd", "abcd"), 1);
    const auto salt = *value(kSaltValue);
    EXPECT_EQ(value(kDigestValue), md5Hex(digestInput("abcd", "020000000002", salt)));
    ASSERT_EQ(common::writeProfileString(env_.storeFile, kKeyPath, kAdapterValue, "eth0"), 0);
    // Naming eth0 changes which address is digested, so the old digest no longer matches.
    EXPECT_EQ(isAdmin(env_, "abcd"), 0);
    ASSERT_EQ(writePasswd(env_, "abcd", "abcd"), 1);
    // The rewrite reuses the same salt, so only the adapter part of the digest text changes.
    EXPECT_EQ(value(kDigestValue), md5Hex(digestInput("abcd", "020000000001", salt)));
    ASSERT_EQ(common::writeProfileString(env_.storeFile, kKeyPath, kAdapterValue, "wlan9"), 0);
    // A named adapter that does not exist gives no adapter and no fallback to eth0 or eth1.
    EXPECT_EQ(isLanCard(env_), 0);
    EXPECT_EQ(isAdmin(env_, "abcd"), 0);
}

}  // namespace
}  // namespace vtl::passwordstore
