// The start-up sequence against a fake platform: which boxes appear, which
// locks are taken and kept, and how the program goes on or ends.

#include <gtest/gtest.h>

#include <set>

#include "manager/core/settings.h"
#include "manager/core/startup.h"
#include "manager/core/tests/test_support.h"

namespace vtl::manager {
namespace {
namespace fs = std::filesystem;

// StartupPlatform implementation that returns the values set on its fields and records each
// message, button kind and module load for the tests to inspect.
struct Platform final : StartupPlatform {
    std::optional<fs::path> folder;
    std::vector<ScreenRect> screens_;
    std::set<std::string> heldByOthers;
    // Must be set before run (SetUp points it at StartupTest::held); takeInstanceLock dereferences
    // it.
    std::set<std::string>* heldByUs;  // names of locks alive now
    std::set<std::string> missingModules;
    int audioDevices = 2;
    // The answer returned for every showMessage call.
    Answer answer = Answer::Ok;
    std::vector<std::string> messages;
    std::vector<Buttons> buttons;
    std::vector<fs::path> loaded;

    // Inserts its name into the shared set when built and erases it when destroyed, so the set
    // holds exactly the locks still alive.
    struct Lock final : Held {
        Lock(std::set<std::string>& held, std::string name) : held_(held), name_(std::move(name)) {
            held_.insert(name_);
        }
        ~Lock() override { held_.erase(name_); }
        std::set<std::string>& held_;
        std::string name_;
    };

    std::optional<fs::path> suiteFolder() override { return folder; }
    std::vector<ScreenRect> screens() override { return screens_; }
    std::unique_ptr<Held> takeInstanceLock(std::string_view name) override {
        const std::string n(name);
        // Fails when the name is held elsewhere or already by this process; otherwise the returned
        // lock keeps the name in heldByUs until it is destroyed.
        if (heldByOthers.count(n) || heldByUs->count(n)) return nullptr;
        return std::make_unique<Lock>(*heldByUs, n);
    }
    fs::path moduleFolder() override { return "/opt/vantrel/bin"; }
    bool loadModule(const fs::path& file) override {
        loaded.push_back(file);
        // Each attempt is recorded even when it fails; a file fails when its name is in
        // missingModules.
        return !missingModules.count(file.filename().string());
    }
    int audioDeviceCount() override { return audioDevices; }
    Answer showMessage(const std::string& text, Buttons kind) override {
        messages.push_back(text);
        buttons.push_back(kind);
        return answer;
    }
};

// Counts its calls, so a test can show whether startup reached the gate at all.
struct Gate final : StartupGate {
    Verdict verdict = Verdict::GoOn;
    int checks = 0;
    Verdict check() override {
        ++checks;
        return verdict;
    }
};

// Screens are {x, y, width, height}; the second of the two screens starts where the first ends at
// x = 1920.
const std::vector<ScreenRect> kOneScreen = {{0, 0, 1920, 1080}};
const std::vector<ScreenRect> kTwoScreens = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};

class StartupTest : public ::testing::Test {
  protected:
    // By default the suite folder exists, one screen is present, two audio devices are reported
    // and no lock is held by others.
    void SetUp() override {
        platform.folder = folder.path();
        platform.heldByUs = &held;
        platform.screens_ = kOneScreen;
    }
    // Passes the test's platform and text lookup to runStartup; no gate is used unless one is
    // given.
    StartupResult run(std::vector<std::string> args = {}, StartupGate* gate = nullptr) {
        return runStartup(args, platform, texts, gate);
    }
    testing::TempFolder folder;
    std::set<std::string> held;
    Platform platform;
    TextLookup texts;
};

// identifyDisplays returns a pair of display numbers starting at 1, with 0 for none; the cases
// cover empty, single, reversed and stacked layouts.
TEST(DisplayIdentification, FindsTheMiddleScreenAndAnotherOne) {
    struct Case {
        const char* layout;
        std::vector<ScreenRect> screens;
        DisplayIds expected;
    };
    const Case cases[] = {
        {"none", {}, {0, 0}},
        {"one", kOneScreen, {1, 0}},
        // The middle of 3830 × 1070 is (1915, 535), still on the first screen.
        {"side by side", kTwoScreens, {1, 2}},
        {"listed right to left", {{1280, 0, 1280, 1024}, {0, 0, 1280, 1024}}, {2, 1}},
        {"stacked", {{0, 0, 1024, 768}, {0, 768, 1024, 768}}, {1, 2}},
        {"three, the last one found wins",
         {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}, {2560, 0, 1280, 1024}},
         {2, 3}},
    };
    for (const Case& c : cases) {
        const DisplayIds ids = identifyDisplays(c.screens);
        EXPECT_EQ(ids.first, c.expected.first) << c.layout;
        EXPECT_EQ(ids.second, c.expected.second) << c.layout;
    }
    // x = 5000 lies right of both screens and nearest the second, which spans 1920 to 3840; (−50,
    // 2000) is nearest the first.
    EXPECT_EQ(nearestScreen(kTwoScreens, 5000, 10), 2);
    EXPECT_EQ(nearestScreen(kTwoScreens, -50, 2000), 1);
}

TEST_F(StartupTest, TheFirstStartRunsAndWritesBothDisplays) {
    platform.screens_ = kTwoScreens;
    // A Run result keeps its instance lock inside the result, so held is only checked while result
    // is alive.
    const StartupResult result = run();
    ASSERT_EQ(result.outcome, StartupResult::Outcome::Run);
    EXPECT_EQ(result.instance, 1);
    EXPECT_EQ(result.display, 1);
    EXPECT_TRUE(result.audio);
    EXPECT_TRUE(platform.messages.empty());
    // Only the first instance's lock name is held once startup goes on.
    EXPECT_EQ(held, std::set<std::string>{"__Pek__MANAGER_4_0_1_"});
    const Settings settings = Settings::load(folder / "Vantrel.ini");
    // With two screens the first start writes both display numbers to Vantrel.ini in the suite
    // folder.
    EXPECT_EQ(settings.monitor1, 1);
    EXPECT_EQ(settings.monitor2, 2);
    ASSERT_EQ(platform.loaded.size(), 3u);
    // The three modules load in this order from moduleFolder.
    EXPECT_EQ(platform.loaded[0], "/opt/vantrel/bin/libVtlScr.so");
    EXPECT_EQ(platform.loaded[1], "/opt/vantrel/bin/libLUMOM.so");
    EXPECT_EQ(platform.loaded[2], "/opt/vantrel/bin/libOrvNetLib.so");
    EXPECT_EQ(mainWindowTitle(), "Vantrel v2.0");
}

TEST_F(StartupTest, ALaterStartIsTheSecondInstanceOnlyWithASecondDisplay) {
    struct Case {
        const char* what;
        std::vector<ScreenRect> screens;
        std::set<std::string> others;
        StartupResult::Outcome outcome;
        int instance;
        int64_t display;
    };
    // When another process holds the first lock, a start goes on as instance 2 on display 2 only
    // with two screens; with both locks held, or with one screen, it ends quietly with exit code
    // 0.
    const Case cases[] = {
        {"one display", kOneScreen, {"__Pek__MANAGER_4_0_1_"}, StartupResult::Outcome::End, 0, 0},
        {"two displays", kTwoScreens, {"__Pek__MANAGER_4_0_1_"}, StartupResult::Outcome::Run, 2, 2},
        {"a third start",
         kTwoScreens,
         {"__Pek__MANAGER_4_0_1_", "__Pek__MANAGER_4_0_2_"},
         StartupResult::Outcome::End,
         0,
         0},
    };
    for (const Case& c : cases) {
        platform.screens_ = c.screens;
        platform.heldByOthers = c.others;
        const StartupResult result = run();
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_TRUE(platform.messages.empty()) << c.what;
        if (c.outcome == StartupResult::Outcome::Run) {
            EXPECT_EQ(result.instance, c.instance) << c.what;
            EXPECT_EQ(result.display, c.display) << c.what;
            // The result of each round is destroyed at the end of the loop body, so held starts
            // empty in the next round.
            EXPECT_EQ(held, std::set<std::string>{"__Pek__MANAGER_4_0_2_"}) << c.what;
        } else {
            EXPECT_EQ(result.exitCode, 0) << c.what;
            // An ended start must release any lock it took.
            EXPECT_TRUE(held.empty()) << c.what;
        }
    }
}

TEST_F(StartupTest, EndsWithAMessageAndNoLockWhenSomethingIsMissing) {
    struct Case {
        const char* what;
        bool noFolder;
        std::set<std::string> missing;
        std::string message;
    };
    // A missing suite folder gives its own message; otherwise the first missing module is named.
    // With two missing, only libVtlScr.so, the first loaded, appears.
    const Case cases[] = {
        {"folder", true, {}, "Not Found Vantrel Path Name"},
        {"store",
         false,
         {"libVtlScr.so", "libLUMOM.so"},
         "Error : Not found libVtlScr.so\nin anywhere\nApplication Re-Install !!!"},
        {"discovery",
         false,
         {"libLUMOM.so"},
         "Error : Not found libLUMOM.so\nin anywhere\nApplication Re-Install !!!"},
        {"session",
         false,
         {"libOrvNetLib.so"},
         "Error : Not found libOrvNetLib.so\nin anywhere\nApplication Re-Install !!!"},
    };
    for (const Case& c : cases) {
        // Each round resets the folder and missing set, since the fixture is shared across cases.
        platform.folder = c.noFolder ? std::nullopt : std::optional<fs::path>(folder.path());
        platform.missingModules = c.missing;
        platform.messages.clear();
        const StartupResult result = run();
        EXPECT_EQ(result.outcome, StartupResult::Outcome::End) << c.what;
        EXPECT_EQ(result.exitCode, 1) << c.what;
        ASSERT_EQ(platform.messages.size(), 1u) << c.what;
        EXPECT_EQ(platform.messages[0], c.message) << c.what;
        EXPECT_TRUE(held.empty()) << c.what << ": the lock was kept";
    }
}

TEST_F(StartupTest, EmbeddedAndAutomationStartsEndWithoutAWindow) {
    // The argument check ignores case and ends before any lock or module load.
    for (const char* arg : {"-Embedding", "/Automation", "-embedding"}) {
        const StartupResult result = run({arg});
        EXPECT_EQ(result.outcome, StartupResult::Outcome::End) << arg;
        EXPECT_EQ(result.exitCode, 0) << arg;
        EXPECT_TRUE(held.empty()) << arg;
        EXPECT_TRUE(platform.loaded.empty()) << arg;
    }
    // Only exact matches count; a longer word runs normally.
    EXPECT_EQ(run({"-Embeddings"}).outcome, StartupResult::Outcome::Run);
}

TEST_F(StartupTest, WithoutAudioTheOperatorChoosesToRunWithoutIt) {
    // Zero devices makes startup ask once with OK and Cancel; OK runs with audio off, and Cancel
    // ends and releases the lock.
    platform.audioDevices = 0;
    for (Answer answer : {Answer::Ok, Answer::Cancel}) {
        platform.answer = answer;
        platform.messages.clear();
        platform.buttons.clear();
        const StartupResult result = run();
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_EQ(platform.messages[0],
                  "An audio device is not found on PC \n\nDo you want to run Vantrel without an "
                  "audio device?");
        EXPECT_EQ(platform.buttons[0], Buttons::OkCancel);
        if (answer == Answer::Ok) {
            EXPECT_EQ(result.outcome, StartupResult::Outcome::Run);
            EXPECT_FALSE(result.audio);
        } else {
            EXPECT_EQ(result.outcome, StartupResult::Outcome::End);
            EXPECT_TRUE(held.empty());
        }
    }
}

// LoginStartupGate::Hooks implementation that returns set values, counts login calls and records
// each message.
struct LoginHooks final : LoginStartupGate::Hooks {
    int store = 0;
    bool loginAnswer = true;
    int logins = 0;
    std::vector<std::string> messages;
    int isEnablePasswd() override { return store; }
    bool login() override {
        ++logins;
        return loginAnswer;
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
};

TEST_F(StartupTest, TheLoginGateDecidesLast) {
    struct Case {
        int store;
        bool login;
        StartupResult::Outcome outcome;
        int logins;
        const char* message;
    };
    // isEnablePasswd 0 or 11 runs without a login; 1 asks login and follows its answer; 12 ends
    // with the system error message and no login.
    const Case cases[] = {
        {0, false, StartupResult::Outcome::Run, 0, nullptr},
        {1, true, StartupResult::Outcome::Run, 1, nullptr},
        {1, false, StartupResult::Outcome::End, 1, nullptr},
        {12, true, StartupResult::Outcome::End, 0,
         "Vantrel System-Error, You refer to the manual!!!\n"},
        {11, true, StartupResult::Outcome::Run, 0, nullptr},
    };
    for (const Case& c : cases) {
        LoginHooks hooks;
        hooks.store = c.store;
        hooks.loginAnswer = c.login;
        LoginStartupGate gate(hooks, texts);
        const StartupResult result = run({}, &gate);
        EXPECT_EQ(result.outcome, c.outcome) << c.store;
        EXPECT_EQ(hooks.logins, c.logins) << c.store;
        if (c.message) {
            ASSERT_EQ(hooks.messages.size(), 1u) << c.store;
            EXPECT_EQ(hooks.messages[0], c.message);
        } else {
            EXPECT_TRUE(hooks.messages.empty()) << c.store;
        }
        // The lock is released exactly when the outcome is End.
        EXPECT_EQ(held.empty(), c.outcome == StartupResult::Outcome::End) << c.store;
    }
    // The gate comes after the module and audio checks.
    Gate gate;
    // With a module missing, startup ends before calling the gate, so check is never called.
    platform.missingModules = {"libLUMOM.so"};
    run({}, &gate);
    EXPECT_EQ(gate.checks, 0);
}

}  // namespace
}  // namespace vtl::manager
