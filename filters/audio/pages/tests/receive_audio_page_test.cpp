// "Receive Audio Property" on the audio receive filter: stored fields reach
// the filter on apply, only the changed ones, and the volume reaches a
// simulated camera as its ACTRL.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "filters/audio/receive_filter.h"
#include "platform/graph/testing/filter_harness.h"
#include "platform/qt/page_widgets.h"
#include "platform/qt/property_frame.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::audio {
namespace {

// Records a failure that names the missing widget but still returns the pointer, null included.
template <class T>
T* child(QWidget* page, const char* name) {
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Each test builds its own filter and frame. open() adds the filter's pages under "audio", shows
// the frame and expects exactly one page with that title, then returns its widget or null.
struct ReceivePage {
    com::ComPtr<ReceiveAudioFilter> filter = com::makeObject<ReceiveAudioFilter>();
    qt::PropertyFrame frame{"Properties"};
    QWidget* open() {
        std::string error;
        graph::Filter* source = filter.get();
        EXPECT_EQ(frame.addPages(
                      {{"audio", com::ComPtr<com::Unknown>(source), qt::pagesOf(source)}}, &error),
                  1)
            << error;
        frame.show();
        EXPECT_EQ(frame.titles(), std::vector<std::string>{"Receive Audio Property"});
        return frame.pageCount() ? frame.pageWidget(0) : nullptr;
    }
};

TEST(ReceiveAudioPageTest, ApplySetsTypeAddressAndLogin) {
    ReceivePage p;
    p.filter->SetLogin("guest", "guest");
    QWidget* page = p.open();
    ASSERT_TRUE(page);
    auto* password = child<qt::PasswordEdit>(page, "password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // 44 characters, which is why the test reads the stored password into 45 bytes.
    EXPECT_EQ(password->maxLength(), 44);
    EXPECT_FALSE(password->isEnabled()) << "guest";
    EXPECT_FALSE(p.frame.applyButton()->isEnabled());

    auto* type = child<QComboBox>(page, "audioType");
    // setCurrentText raises no activated signal, so the test emits one to mark the type as
    // changed, as a user pick would.
    type->setCurrentText("G.723");
    emit type->activated(type->currentIndex());
    auto* host = child<QLineEdit>(page, "host");
    QTest::keyClicks(host, "x");
    // setText raises no signal, so textEdited is emitted by hand with the final address.
    host->setText("127.0.0.1");
    emit host->textEdited(host->text());
    child<QCheckBox>(page, "guest")->click();
    QTest::keyClicks(child<QLineEdit>(page, "user"), "op");
    QTest::keyClicks(password, "pa55");
    ASSERT_TRUE(p.frame.applyButton()->isEnabled());
    ASSERT_TRUE(p.frame.applyAll());

    int32_t t = 0, port = 0;
    char h[256] = {}, user[8] = {}, stored[45] = {};
    p.filter->GetAudioType(&t);
    p.filter->GetAddress(h, sizeof h, &port);
    p.filter->GetLogin(user, sizeof user, stored, sizeof stored);
    // "G.723" is stored as audio type 2, and the password must have changed from the initial guest
    // login.
    EXPECT_EQ(t, 2);
    EXPECT_STREQ(h, "127.0.0.1");
    EXPECT_STREQ(user, "op");
    EXPECT_STRNE(stored, "guest");
    // After a successful apply no change is pending, so the button is disabled again.
    EXPECT_FALSE(p.frame.applyButton()->isEnabled());
}

TEST(ReceiveAudioPageTest, TheVolumeReachesTheCamera) {
    const std::string events = camsim::testing::scratch("events.txt");
    // The simulated camera writes its events to a scratch file that the checks below read.
    camsim::testing::CamsimProcess camsim({"--mjpeg", "cam1,audio=pcm,events-file=" + events});
    ReceivePage p;
    p.filter->SetAddress("127.0.0.1", camsim.audioPorts("cam1").first);
    p.filter->SetSocketType(1);
    p.filter->SetLogin("guest", "guest");
    graph::testing::FilterHarness harness(graph::ComPtr<graph::Filter>(p.filter.get()));
    ASSERT_EQ(harness.capture(kAudioPinName), com::S_OK);
    ASSERT_EQ(harness.run(), com::S_OK);
    // A first sample within 3 s shows that the channel is open and logged in before the page sends
    // the volume.
    ASSERT_TRUE(harness.pull(kAudioPinName, std::chrono::milliseconds(3000)));
    QWidget* page = p.open();
    ASSERT_TRUE(page);
    // Only the volume changes, so applying calls just the volume setter, which sends the control
    // block on the live channel.
    child<QSlider>(page, "volume")->setValue(300);
    ASSERT_TRUE(p.frame.applyAll());
    EXPECT_TRUE(camsim::testing::waitForLine(events, "audio actrl 4 300"));
    EXPECT_EQ(camsim::testing::countPrefix(camsim::testing::lines(events), "audio login"), 1u)
        << "an unchanged login is not sent again";
    // The frame is closed before the harness stops the run.
    p.frame.reject();
    harness.stop();
}

}  // namespace
}  // namespace vtl::audio

int main(int argc, char** argv) {
    // Constructed before any test creates a widget.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
