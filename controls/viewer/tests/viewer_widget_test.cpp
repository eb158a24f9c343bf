// The control's widget offscreen: created through the module, the caption
// bar placed across the top at the height rule once the stream reports.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "controls/viewer/tests/viewer_test_support.h"
#include "controls/viewer/viewer_proxy.h"
#include "platform/qt/control_widget.h"

namespace vtl::viewer::testing {
namespace {

TEST(ViewerWidgetTest, CaptionBarSitsOnTopAtTheHeightRule) {
    int argc = 1;
    char name[] = "viewer_widget_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    useLoopbackDefaults();
    com::Registry::instance();
    registerFakeSource();
    registerFakeRenderers();

    com::ComPtr<com::Dispatch> dispatch;
    ASSERT_EQ(com::Registry::instance().create(kViewerCtrlClsid, &dispatch), com::S_OK);
    ViewerProxy view(dispatch);
    QWidget host;
    host.resize(704, 576);
    void* created = nullptr;
    auto hook = dispatch.as<com::ControlWindow>();
    ASSERT_TRUE(hook);
    ASSERT_EQ(hook->CreateControlWindow(&host, &created), com::S_OK);
    auto* widget = static_cast<QWidget*>(created);
    // The host's window hook hands out the same widget.
    EXPECT_EQ(qt::createControlWidget(hook.get(), &host), widget);
    widget->setGeometry(0, 0, 704, 576);
    host.show();

    view.setCaptionData(int16_t{0x31});
    ASSERT_TRUE(view.Preview());
    FakeNetSource::last()->postTestResult(common::notify::kTestLoggedIn);
    app.processEvents();
    ASSERT_EQ(view.OCXState(), 0x8001);
    QWidget* bar = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (QString(child->metaObject()->className()).endsWith("CaptionBar")) bar = child;
    }
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isVisible());  // nothing reported yet
    FakeNetSource::last()->notify(common::notify::kFpsChanged, 25, 0);
    app.processEvents();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 704, 704 / (704 / 35 + 10)));

    widget->resize(352, 288);
    app.processEvents();
    EXPECT_EQ(bar->height(), 17);
    EXPECT_TRUE(view.Stop());
    EXPECT_FALSE(bar->isVisible());

    hook->DestroyControlWindow();  // the widget holds the control; the proxy's reference goes last
    hook.reset();
    dispatch.reset();
    view = ViewerProxy();
}

}  // namespace
}  // namespace vtl::viewer::testing
