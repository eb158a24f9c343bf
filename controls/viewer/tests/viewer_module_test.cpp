// The control as a container sees it: created by class id from the module,
// driven through the typed proxy over the DISPID boundary.

#include <gmock/gmock.h>

#include "controls/viewer/tests/viewer_test_support.h"
#include "controls/viewer/viewer_proxy.h"
#include "platform/com/control_window.h"

namespace vtl::viewer::testing {
namespace {

class ViewerModuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        useLoopbackDefaults();
        com::Registry::instance();
        registerFakeSource();
        registerFakeRenderers();
    }
};

TEST_F(ViewerModuleTest, InitialValuesAndCallsThroughTheProxy) {
    com::ComPtr<com::Dispatch> dispatch;
    ASSERT_EQ(com::Registry::instance().create(kViewerCtrlClsid, &dispatch), com::S_OK);
    ViewerProxy view(dispatch);

    EXPECT_EQ(view.MPEGFrameType(), 3);
    EXPECT_EQ(view.MPEGIFrameInterval(), 0);
    EXPECT_EQ(view.BkColor(), com::Colour{0x808080});
    EXPECT_TRUE(view.EnableSaveIDX());
    EXPECT_EQ(view.OCXState(), 0);
    EXPECT_EQ(view.IPAddress(), "");  // nothing before the window exists

    auto events = com::makeObject<EventLog>();
    dispatch.as<com::EventSource>()->advise(events.get());
    EXPECT_FALSE(view.Preview());  // no window yet
    ASSERT_EQ(events->take().size(), 1u);

    auto poster = std::make_shared<com::ManualPoster>();
    ASSERT_EQ(dispatch.as<com::ControlWindow>()->CreateHidden(poster), com::S_OK);
    // Running hidden, it has no window to give; it persists nothing.
    void* window = nullptr;
    EXPECT_TRUE(
        com::failed(dispatch.as<com::ControlWindow>()->CreateControlWindow(nullptr, &window)));
    EXPECT_EQ(window, nullptr);
    EXPECT_FALSE(dispatch.as<com::PersistProperties>());
    // The defaults come from the suite's settings file, never from the program.
    EXPECT_EQ(view.IPAddress(), "127.0.0.1");
    EXPECT_EQ(view.ID(), "admin");
    EXPECT_EQ(view.Port(), 1852);

    EXPECT_TRUE(view.Preview());
    EXPECT_EQ(view.OCXState(), 1);
    FakeNetSource::last()->postTestResult(common::notify::kTestLoggedIn);
    poster->runPending();
    EXPECT_EQ(view.OCXState(), 0x8001);

    FakeVideoRenderer::last()->show(2, 2, std::vector<uint8_t>(12, 7));
    int32_t size = 0;
    EXPECT_TRUE(view.BufSnapShot(com::Pointer{}, com::Pointer{&size, sizeof size}));
    EXPECT_EQ(size, 40 + 8 * 2);
    EXPECT_FALSE(view.PutOSD(int16_t{1}, int16_t{0}, int16_t{0}, com::Colour{0}, int16_t{1},
                             std::string("x")));
    EXPECT_TRUE(view.SetScreenMode(int32_t{1}, int32_t{0}));
    view.setViewNum(2);
    EXPECT_EQ(view.ViewNum(), 2);
    EXPECT_TRUE(view.Stop());
    EXPECT_EQ(view.OCXState(), 0);
    dispatch.as<com::EventSource>()->unadvise(events.get());
    dispatch.reset();
    poster->runPending();
}

}  // namespace
}  // namespace vtl::viewer::testing
