#pragma once
// What every view-control test starts from: the fakes registered, loopback
// defaults in the suite's settings file, and a controller with a window on
// a manual poster.

#include <gtest/gtest.h>

#include <fstream>

#include "common/notification_codes.h"
#include "controls/viewer/tests/viewer_fakes.h"
#include "controls/viewer/viewer_ids.h"
#include "platform/com/registry.h"
#include "platform/os/suite_folder.h"

namespace vtl::viewer::testing {

// Nothing a test starts may ever reach the factory address.
inline void useLoopbackDefaults() {
    std::ofstream(os::suiteFolder() / "Vantrel.ini")
        << "[OrvViewerCtrl]\r\nAddress=127.0.0.1\r\nUser=admin\r\nPassword=admin\r\n";
}

class ViewerFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        useLoopbackDefaults();
        com::Registry::instance();  // scan the module folder first, so the fakes win
        registerFakeSource();
        registerFakeRenderers();
    }

    void SetUp() override {
        controller_ = std::make_unique<ViewerController>();
        controller_->events().advise(events_.get());
        ASSERT_TRUE(controller_->createWindow(poster_, &surface_));
        source_ = FakeNetSource::last();
        ASSERT_NE(source_, nullptr);
        ASSERT_TRUE(controller_->PutAddress("127.0.0.1", 1852, ""));
    }
    void TearDown() override {
        controller_.reset();
        poster_->runPending();
    }

    ViewerController& c() { return *controller_; }
    int32_t state() const { return controller_->properties().OCXState; }
    void run() { poster_->runPending(); }
    void testResult(int32_t code) {
        source_->postTestResult(code);
        run();
    }
    // The first start after an address goes through the connection test.
    void passProbe() {
        ASSERT_TRUE(c().Preview());
        testResult(common::notify::kTestLoggedIn);
        ASSERT_TRUE(c().Stop());
        events_->take();
        source_->clearCalls();
    }
    void notify(int32_t code, intptr_t p1, intptr_t p2) {
        source_->notify(code, p1, p2);
        run();
    }

    std::shared_ptr<com::ManualPoster> poster_ = std::make_shared<com::ManualPoster>();
    com::ComPtr<EventLog> events_ = com::makeObject<EventLog>();
    FakeSurface surface_;
    std::unique_ptr<ViewerController> controller_;
    FakeNetSource* source_ = nullptr;
};

}  // namespace vtl::viewer::testing
