// The manager's binding to the discovery module: the real libLUMOM.so asks
// the simulator's discovery answers over loopback, inside a namespace of the
// test's own (the module binds its fixed ports there).

#include "manager/core/discovery_binding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/net_namespace.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::manager {
namespace {

using namespace std::chrono_literals;

// An absolute path into the build's binary folder, because LumoBinding::load refuses a bare name
// (see RefusesWhatIsNotTheModule).
std::filesystem::path lumoLibrary() {
    return std::filesystem::path(std::getenv("VANTREL_BIN_DIR")) / "libLUMOM.so";
}

class LumoBindingTest : public ::testing::Test {
  protected:
    // Skips instead of failing where a private network namespace cannot be made; the returned text
    // says why. The binding is loaded only after the namespace is prepared, because the module
    // binds its fixed ports when it loads.
    void SetUp() override {
        if (const std::string why = os::testing::privateNetNamespaceProblem(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(os::testing::prepareNamespace());
        std::string error;
        binding = LumoBinding::load(lumoLibrary(), ui, &error);
        ASSERT_TRUE(binding) << error;
    }

    // Runs the "UI thread" until `count` answers arrived or two seconds passed.
    void pump(size_t count) {
        // The two-second cap stops a lost answer from hanging the test; the size check after each
        // pump then reports the shortfall.
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (answers.size() < count && std::chrono::steady_clock::now() < end)
            ui->runPending(20ms);
    }

    // Answers posted by the binding run only when the test pumps this poster, so the test's own
    // thread acts as the UI thread.
    std::shared_ptr<com::ManualPoster> ui = std::make_shared<com::ManualPoster>();
    std::unique_ptr<LumoBinding> binding;
    std::vector<LumoRecord> answers;
};

TEST_F(LumoBindingTest, AnswersArriveOnTheUiThreadAsCopies) {
    // Three simulated devices, so one scan yields three answers; the expected model numbers are
    // the ones the simulator reports for each device.
    camsim::testing::CamsimProcess camsim({"--streamer", "s1", "--streamer", "s2,model=R24C",
                                           "--mjpeg", "m1,model=3", "--discovery", "on"});
    const uint16_t scan = camsim.port("lumo-scan");
    ASSERT_NE(scan, 0);
    const auto uiThread = std::this_thread::get_id();
    // The callback checks that it runs on the thread that calls pump, not on the module's own
    // thread.
    ASSERT_EQ(binding->registerForAnswers([&](const LumoRecord& r) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        answers.push_back(r);
    }),
              kLumoOk);
    EXPECT_EQ(binding->remoteScan("127.0.0.1", scan), kLumoOk);
    pump(3);
    ASSERT_EQ(answers.size(), 3u);
    std::map<std::string, int> models;
    for (const auto& r : answers) {
        EXPECT_EQ(r.ipv4Address[0], 127);
        models[r.name] = r.model;
    }
    EXPECT_EQ(models, (std::map<std::string, int>{{"s1", 4}, {"s2", 7}, {"m1", 3}}));

    // The second scan's answers list again: the binding passes every answer on.
    EXPECT_EQ(binding->remoteScan("localhost", scan), kLumoOk);
    pump(6);
    EXPECT_EQ(answers.size(), 6u);
    // A host name that cannot be resolved is refused with kLumoBadHost instead of being scanned.
    EXPECT_EQ(binding->remoteScan("no-such-host.invalid", scan), kLumoBadHost);
}

TEST_F(LumoBindingTest, NothingIsDeliveredAfterRelease) {
    // delay=200 holds the simulator's answers for 200 ms, so release comes before any answer can
    // arrive. The later 400 ms sleep gives late answers time to reach the poster if the binding
    // still forwarded them.
    camsim::testing::CamsimProcess camsim({"--streamer", "s1", "--discovery", "delay=200"});
    ASSERT_EQ(binding->registerForAnswers([&](const LumoRecord& r) { answers.push_back(r); }),
              kLumoOk);
    // A second registration is refused while one is active, and a second release is refused once
    // nothing is registered.
    EXPECT_EQ(binding->registerForAnswers([](const LumoRecord&) {}), kLumoAlreadyRegistered);
    EXPECT_EQ(binding->remoteScan("127.0.0.1", camsim.port("lumo-scan")), kLumoOk);
    EXPECT_EQ(binding->release(), kLumoOk);
    EXPECT_EQ(binding->release(), kLumoNotRegistered);
    EXPECT_EQ(binding->search(-1), kLumoNoWindow);
    std::this_thread::sleep_for(400ms);
    ui->runPending();
    EXPECT_TRUE(answers.empty());
}

TEST(LumoBindingLoad, RefusesWhatIsNotTheModule) {
    auto ui = std::make_shared<com::ManualPoster>();
    std::string error;
    // Three refusals: a bare name, with an error that mentions "absolute"; a real but different
    // module; and a file that does not exist.
    EXPECT_FALSE(LumoBinding::load("libLUMOM.so", ui, &error)) << "a search path";
    EXPECT_NE(error.find("absolute"), std::string::npos);
    const auto other = std::filesystem::path(std::getenv("VANTREL_BIN_DIR")) / "libVtlScr.so";
    EXPECT_FALSE(LumoBinding::load(other, ui, &error));
    EXPECT_FALSE(LumoBinding::load("/nonexistent/libLUMOM.so", ui, &error));
}

}  // namespace
}  // namespace vtl::manager
