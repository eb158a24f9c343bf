#pragma once
// What every receiver-control test starts from: the suite's modules, a
// controller on a manual poster, the events it fires, and a filter that
// sends graph notifications as the camera source would.

#include <gtest/gtest.h>

#include <string>

#include "controls/common/testing/control_testing.h"
#include "controls/receiver/receiver_controller.h"
#include "platform/com/registry.h"
#include "platform/graph/base_filter.h"

namespace vtl::receiver::testing {

using control::testing::EventLog;
using control::testing::FakeSurface;
using control::testing::FiredEvent;

// A member of the graph with no pins, sending what a test gives it.
class Notifier final : public graph::BaseFilter {
  public:
    Notifier() : BaseFilter("{56544C99-0000-4000-8000-000000000001}"_guid, "notifier") {}

  private:
    ~Notifier() override = default;
};

inline FiredEvent ev(int32_t dispid, std::vector<com::Variant> args = {}) {
    return {dispid, std::move(args)};
}

class ReceiverFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        com::Registry::instance();
        controller_ = std::make_unique<ReceiverController>();
        ASSERT_FALSE(controller_->failed());
        controller_->events().advise(events_.get());
        // Nothing a test starts may reach a camera's default address.
        controller_->putProperty(prop::IPAddress, std::string("127.0.0.1"));
        controller_->putProperty(prop::AudioPort, int32_t{9});
    }
    void TearDown() override {
        controller_.reset();
        poster_->runPending();
    }

    ReceiverController& c() { return *controller_; }
    int32_t state() { return controller_->property(prop::GraphState).toInt32(); }
    bool withWindow() { return controller_->createWindow(poster_, &surface_); }
    // Sends `code` through the graph and lets the control handle it.
    void notify(int32_t code, intptr_t p1 = 0, intptr_t p2 = 0) {
        auto notifier = com::makeObject<Notifier>();
        ASSERT_EQ(c().graph()->AddFilter(notifier.get(), "notifier"), com::S_OK);
        notifier->notify(code, p1, p2);
        c().graph()->RemoveFilter(notifier.get());
        c().handleMessage(kGraphNotifyMessage, 0, 0);
    }

    std::shared_ptr<com::ManualPoster> poster_ = std::make_shared<com::ManualPoster>();
    com::ComPtr<EventLog> events_ = com::makeObject<EventLog>();
    FakeSurface surface_;
    std::unique_ptr<ReceiverController> controller_;
};

}  // namespace vtl::receiver::testing
