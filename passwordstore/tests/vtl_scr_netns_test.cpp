// libVtlScr.so as the manager uses it (dlopen by absolute path, dlsym), on
// real interfaces: each case runs as root of its own network namespace and
// makes its veth pairs with fixed hardware addresses there. The stored
// digests are checked by Python's hashlib.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "passwordstore/vtl_scr.h"
#include "platform/os/testing/command.h"
#include "platform/os/testing/net_namespace.h"

extern "C" {
// Holds the dlopen handle and one pointer per export. vtlScrLoad fills it and returns nonzero on
// success, as SetUp's assertion expects, and vtlScrUnload releases it.
typedef struct VtlScrApi {
    void* handle;
    VtlScrIsAdminFn isAdmin;
    VtlScrWritePasswdFn writePasswd;
    VtlScrEnablePasswdFn enablePasswd;
    VtlScrIsEnablePasswdFn isEnablePasswd;
    VtlScrIsLanCardFn isLanCard;
} VtlScrApi;
int vtlScrLoad(const char* path, VtlScrApi* api);
void vtlScrUnload(VtlScrApi* api);
}

namespace {

namespace fs = std::filesystem;
using vtl::os::testing::commandOutput;
using vtl::os::testing::shell;

// Each doubled backslash here becomes one backslash in the Python string literal that storeValue
// builds, so configparser sees single separators.
constexpr const char* kSection =
    "SYSTEM\\\\CurrentControlSet\\\\Control\\\\Class\\\\{0D1B5A00-0000-4000-8000-00000000002B}";

class VtlScrNetns : public ::testing::Test {
  protected:
    // Every test starts with an empty home directory. The library therefore creates a fresh store
    // on its first call, which FirstStartBeforeTheCardIsThere depends on.
    void SetUp() override {
        if (const std::string why = vtl::os::testing::privateNetNamespaceProblem(); !why.empty())
            GTEST_SKIP() << why;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = fs::path(std::getenv("VANTREL_TEST_SCRATCH")) / "netns" / info->name();
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("VANTREL_HOME", home_.c_str(), 1);
        store_ = home_ / "VantrelStore.ini";
        const fs::path library = fs::path(std::getenv("VANTREL_BIN_DIR")) / "libVtlScr.so";
        // VANTREL_HOME is already set at this point, so the library finds its store under this
        // test's directory.
        ASSERT_TRUE(vtlScrLoad(library.c_str(), &api_)) << library;
        ASSERT_TRUE(vtl::os::testing::prepareNamespace());
    }
    void TearDown() override { vtlScrUnload(&api_); }

    // A veth pair whose two ends get fixed hardware addresses.
    static void addPair(const std::string& a, const std::string& macA, const std::string& b,
                        const std::string& macB) {
        ASSERT_TRUE(shell("ip link add " + a + " address " + macA + " type veth peer name " + b +
                          " address " + macB));
    }
    // Keeps a copy of the store as it is now, to be checked by verifyDigests().
    void expectDigest(const std::string& password, const std::string& adapter) {
        // Copies are numbered by how many checks are already queued (check-0.ini, check-1.ini, and
        // so on), so no snapshot overwrites an earlier one.
        const fs::path copy = home_ / ("check-" + std::to_string(checks_.size()) + ".ini");
        fs::copy_file(store_, copy, fs::copy_options::overwrite_existing);
        std::string hex;
        // Passes the password as lower-case hex, two digits per byte: "ab" becomes "6162".
        // Non-ASCII UTF-8 bytes thereby survive the shell command line.
        for (unsigned char c : password) {
            static constexpr char kDigits[] = "0123456789abcdef";
            hex += kDigits[c >> 4];
            hex += kDigits[c & 15];
        }
        checks_.push_back(copy.string() + " " + hex + " " + adapter);
    }
    // One run of Python for every copy kept.
    void verifyDigests() {
        // The script receives every triple of path, hex password and adapter text, and must print
        // one "match" line per triple in order. Three checks expect "match\nmatch\nmatch".
        std::string command = "python3 " + std::string(std::getenv("VTLSCR_CHECK_DIGEST"));
        std::string expected;
        for (const std::string& check : checks_) {
            command += " " + check;
            expected += expected.empty() ? "match" : "\nmatch";
        }
        EXPECT_EQ(commandOutput(command), expected);
        checks_.clear();
    }
    // Prints the key's value from the store's section, or "<absent>" when the key is missing.
    // Without strict checking, configparser tolerates the Adapter line that the first test
    // appends, and without interpolation a stored "%" is read literally.
    std::string storeValue(const std::string& key) const {
        return commandOutput(
            "python3 -c 'import configparser,sys; c=configparser.RawConfigParser(strict=False,"
            "interpolation=None); c.read(sys.argv[1]); print(c[\"" +
            std::string(kSection) + "\"].get(sys.argv[2], \"<absent>\"))' " + store_.string() +
            " '" + key + "'");
    }
    // When stat fails, the zeroed struct gives 0, which fails every 0600 expectation.
    unsigned mode() const {
        struct stat info {};
        ::stat(store_.c_str(), &info);
        return info.st_mode & 07777;
    }

    fs::path home_;
    fs::path store_;
    VtlScrApi api_{};
    std::vector<std::string> checks_;
};

TEST_F(VtlScrNetns, DigestsMatchAnIndependentComputation) {
    addPair("vtla", "02:00:5e:10:00:0a", "vtlb", "02:00:5e:10:00:0b");
    // The default adapter is the one with the higher index.
    const bool bLater = ::if_nametoindex("vtlb") > ::if_nametoindex("vtla");
    // The adapter text is the hardware address in upper-case hex without colons: 02:00:5e:10:00:0b
    // becomes 02005E10000B.
    const std::string adapter = bLater ? "02005E10000B" : "02005E10000A";

    EXPECT_EQ(api_.isLanCard(), 1);
    EXPECT_EQ(api_.isEnablePasswd(), 0);
    EXPECT_EQ(mode(), 0600u);
    // This snapshot follows the first isEnablePasswd, which stores the initial digest. The test
    // expects that digest to be the one for "tulip".
    expectDigest("tulip", adapter);
    EXPECT_EQ(storeValue("InitialPassword"), "<absent>");
    EXPECT_EQ(storeValue("@").size(), 32u);

    // Byte lengths 4, 5, 11 and 12 sit at the edges of the 4 to 12 range. "pä€ß" is 8 bytes in
    // UTF-8: 1 + 2 + 3 + 2.
    for (const std::string password : {"abcd", "abcde", "abcdefghijk", "abcdefghijkl", "pä€ß"}) {
        ASSERT_EQ(api_.writePasswd(password.c_str(), password.c_str()), 1) << password;
        EXPECT_EQ(mode(), 0600u);
        expectDigest(password, adapter);
        EXPECT_EQ(api_.isAdmin(password.c_str()), 1) << password;
        EXPECT_EQ(mode(), 0600u);
    }
    EXPECT_EQ(api_.isAdmin("pä€s"), 0);
    EXPECT_EQ(api_.isEnablePasswd(), 0);
    expectDigest("pä€ß", adapter);  // the second call stored nothing

    // "Adapter" names the other end instead.
    const std::string other = bLater ? "vtla" : "vtlb";
    const std::string otherText = bLater ? "02005E10000A" : "02005E10000B";
    // Once Adapter names the other interface, the old digest no longer matches, and the next write
    // binds to that interface's address.
    ASSERT_TRUE(shell("printf 'Adapter=" + other + "\\n' >> " + store_.string()));
    EXPECT_EQ(api_.isAdmin("pä€ß"), 0);
    ASSERT_EQ(api_.writePasswd("abcdef", "abcdef"), 1);
    expectDigest("abcdef", otherText);
    verifyDigests();
    EXPECT_EQ(mode(), 0600u);

    // Group write access makes the store count as open to other users, so both calls return 12.
    ASSERT_EQ(::chmod(store_.c_str(), 0660), 0);
    EXPECT_EQ(api_.isEnablePasswd(), 12);
    EXPECT_EQ(api_.isAdmin("abcdef"), 12);
}

TEST_F(VtlScrNetns, OnlyLoopbackMeansNoAdapter) {
    addPair("vtla", "02:00:5e:10:00:0a", "vtlb", "02:00:5e:10:00:0b");
    ASSERT_EQ(api_.writePasswd("abcd", "abcd"), 1);
    // Deleting one end of a veth pair removes both ends, which leaves only loopback.
    ASSERT_TRUE(shell("ip link del vtla"));
    EXPECT_EQ(api_.isLanCard(), 0);
    EXPECT_EQ(api_.isAdmin("abcd"), 0);
    EXPECT_EQ(api_.writePasswd("abcd", "abcd"), 0);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(VtlScrNetns, FirstStartBeforeTheCardIsThere) {
    EXPECT_EQ(api_.isEnablePasswd(), 0);
    EXPECT_EQ(mode(), 0600u);
    // Before any adapter exists, the first call creates the store with mode 0600 but leaves this
    // key unset.
    EXPECT_EQ(storeValue("0000"), "<absent>");
    addPair("vtla", "02:00:5e:10:00:0a", "vtlb", "02:00:5e:10:00:0b");
    EXPECT_EQ(api_.enablePasswd(1), 1);
    EXPECT_EQ(api_.isEnablePasswd(), 1);
    EXPECT_EQ(api_.isAdmin("tulip"), 1);
    EXPECT_EQ(mode(), 0600u);
}

}  // namespace
