// The motion-JPEG source's settings pages on a real filter against the
// simulated camera: what each control sends (the camera's events file),
// what is applied when, and which page goes with which object.

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "filters/mjpeg/mjpeg_source_filter.h"
#include "filters/mjpeg/pages/mjpeg_pages.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/qt/page_widgets.h"
#include "platform/qt/property_frame.h"
#include "tools/camsim/testing/camsim_process.h"
#include "tools/camsim/testing/events_file.h"

namespace vtl::mjpeg {
namespace {

using camsim::testing::CamsimProcess;
using camsim::testing::countPrefix;
using camsim::testing::lines;
using camsim::testing::scratch;
using camsim::testing::waitForLine;

// Looks up a named descendant widget of the given type. A miss is recorded as a failure naming the
// widget, but the function still returns null, so a caller must check the result before using it.
template <class T>
T* child(QWidget* page, const char* name) {
    T* found = page->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The block the camera logs for CameraControl(code, value) on channel 1.
std::string controlBlock(int code, int value) {
    // Worked example: controlBlock(0x1007, 255) gives "block 6 06ffffff01000100" followed by 07,
    // 10, ff and 00. The code's low byte comes before its high byte, and only the value's low byte
    // is used. The 64-byte buffer holds the 32-character result.
    char text[64];
    std::snprintf(text, sizeof text, "block 6 06ffffff01000100%02x%02x%02x00", code & 0xFF,
                  (code >> 8) & 0xFF, value & 0xFF);
    return text;
}

// A running camera graph whose pages open in a frame.
struct CameraPages : ::testing::Test {
    // Members are built in declaration order, so the file names and the password exist before
    // camsim uses them. camsim starts two simulated cameras, cam and next, with the same admin
    // login and separate events files.
    std::string events = scratch("events.txt");
    std::string password = "pw-0123456789abcdefg";  // 20 characters
    std::string nextEvents = scratch("next.txt");
    CamsimProcess camsim{
        {"--mjpeg", "cam,user=admin,password=" + password + ",events-file=" + events, "--mjpeg",
         "next,user=admin,password=" + password + ",events-file=" + nextEvents}};
    com::ComPtr<MjpegSourceFilter> filter = com::makeObject<MjpegSourceFilter>();
    com::ComPtr<graph::Graph> graph = graph::createGraph();
    // Replaced by each open(), so only one frame and its pages exist at a time.
    std::unique_ptr<qt::PropertyFrame> frame;

    void SetUp() override {
        // The graph is paused only after the filter has its socket type, cam's address and the
        // admin login. Waiting for the accepted login makes each test start on a live session.
        filter->SetSocketType(1);
        filter->SetAddress("127.0.0.1", camsim.port("cam"), 1);
        filter->SetLogin("admin", password.c_str());
        graph->AddFilter(filter.get(), "Orv Filter");
        ASSERT_EQ(graph->Pause(), com::S_OK);
        ASSERT_TRUE(waitForLine(events, "login admin accepted"));
    }
    void TearDown() override {
        // The frame and its pages are destroyed before the graph is stopped.
        frame.reset();
        graph->Stop();
    }
    // Every page of the graph; returns the page titled `title`.
    QWidget* open(const std::string& title) {
        // Resetting frame here destroys any earlier frame, closing its pages, before the new frame
        // is built from every page the graph offers.
        frame = std::make_unique<qt::PropertyFrame>("Properties");
        std::string error;
        frame->addPages(qt::pageSourcesOf(graph.get()), &error);
        frame->show();
        const auto titles = frame->titles();
        // The tab is selected before its widget is returned. If no title matches, the error text
        // from addPages is added to the failure and null is returned.
        for (int i = 0; i < int(titles.size()); ++i) {
            if (titles[size_t(i)] == title) {
                frame->tabs()->setCurrentIndex(i);
                return frame->pageWidget(i);
            }
        }
        ADD_FAILURE() << "no page " << title << ": " << error;
        return nullptr;
    }
    size_t count(const std::string& prefix) { return countPrefix(lines(events), prefix); }
};

TEST_F(CameraPages, TheGraphListsThePagesInOrderAndEachRefusesAStrangeObject) {
    open("Caption Property");
    EXPECT_EQ(frame->titles(),
              (std::vector<std::string>{"Camera IP Property", "Camera Control Property",
                                        "Video Control Property", "Effect Control Property",
                                        "Caption Property", "Output Pin Property",
                                        "Capture Control Property"}));
    // The pin pages on the filter, the filter pages on a pin.
    com::ComPtr<graph::Pin> preview;
    filter->FindPin(kPreviewPinName, preview.put());
    struct Case {
        Guid page;
        com::Unknown* object;
    };
    graph::Filter* source = filter.get();
    const Case cases[] = {{kOutputPinPage, source},
                          {kCaptureControlPage, source},
                          {kCameraIpPage, preview.get()},
                          {kCaptionPage, preview.get()}};
    for (const Case& c : cases) {
        com::ComPtr<qt::PropertyPage> page;
        // Each page is made fresh from its class id through the registry, so the frame's own pages
        // take no part in this check.
        ASSERT_EQ(com::Registry::instance().create(c.page, &page), com::S_OK);
        EXPECT_EQ(page->SetObject(c.object), com::E_NOINTERFACE) << c.page.toString();
    }
}

TEST_F(CameraPages, MovementButtonsSendTheirCodeWhilePressedAndStopOnRelease) {
    struct Case {
        const char* page;
        const char* button;
        int code;
        int pressValue;
    };
    // Minus, down and left press with 0; plus, up and right press with 255. Every release must
    // send the same code with kStopMoving.
    const Case cases[] = {
        {"Camera Control Property", "Zoom -", 0x1007, 0},
        {"Camera Control Property", "Zoom +", 0x1007, 255},
        {"Camera Control Property", "Focus -", 0x1008, 0},
        {"Camera Control Property", "Focus +", 0x1008, 255},
        {"Camera Control Property", "Iris -", 0x100A, 0},
        {"Camera Control Property", "Iris +", 0x100A, 255},
        {"Camera Control Property", "Exposure -", 0x100D, 0},
        {"Camera Control Property", "Exposure +", 0x100D, 255},
        {"Camera Control Property", "up", 0x100C, 255},
        {"Camera Control Property", "down", 0x100C, 0},
        {"Camera Control Property", "right", 0x100B, 255},
        {"Camera Control Property", "left", 0x100B, 0},
        {"Video Control Property", "Brightness -", 0x1001, 0},
        {"Video Control Property", "Brightness +", 0x1001, 255},
        {"Video Control Property", "Contrast -", 0x1002, 0},
        {"Video Control Property", "Saturation +", 0x1003, 255},
        {"Video Control Property", "Sharpness -", 0x1004, 0},
        {"Video Control Property", "Wht Balnc +", 0x1005, 255},
        {"Video Control Property", "B.L.C -", 0x1006, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QWidget* page = open(c.page);
        ASSERT_TRUE(page);
        auto* button = child<qt::HoldButton>(page, c.button);
        ASSERT_TRUE(button);
        const std::string press = controlBlock(c.code, c.pressValue);
        const std::string stop = controlBlock(c.code, kStopMoving);
        // Counts taken before the press let the waits look for one occurrence more than is already
        // logged. For example, with two press blocks left from earlier cases, the wait is for the
        // third.
        const size_t presses = count(press), stops = count(stop);
        QTest::mousePress(button, Qt::LeftButton);
        ASSERT_TRUE(waitForLine(events, press, presses + 1));
        EXPECT_EQ(count(stop), stops) << "no stop while held";
        QTest::mouseRelease(button, Qt::LeftButton);
        ASSERT_TRUE(waitForLine(events, stop, stops + 1));
    }

    // The pointer leaving the button, and the page closing, also stop.
    QWidget* page = open("Camera Control Property");
    auto* right = child<qt::HoldButton>(page, "right");
    const std::string stop = controlBlock(0x100B, kStopMoving);
    size_t stops = count(stop);
    QTest::mousePress(right, Qt::LeftButton);
    // A move to (-40, -40) in the button's coordinates lies outside it while the left button is
    // still down. The stop must come without any release.
    QMouseEvent away(QEvent::MouseMove, QPointF(-40, -40), right->mapToGlobal(QPointF(-40, -40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &away);
    EXPECT_TRUE(waitForLine(events, stop, ++stops));
    QTest::mouseRelease(right, Qt::LeftButton);

    // Pressing again and then rejecting the frame closes the page while the button is held; that
    // too must send a stop.
    QTest::mousePress(child<qt::HoldButton>(page, "right"), Qt::LeftButton);
    frame->reject();
    EXPECT_TRUE(waitForLine(events, stop, ++stops));
}

TEST_F(CameraPages, QualityActsAtOnceFpsOnApplyEffectsSendOneToEight) {
    QWidget* page = open("Video Control Property");
    ASSERT_TRUE(page);
    auto* quality = child<QComboBox>(page, "quality");
    // Qt emits activated only for user choices, not for setCurrentText, so the signal is emitted
    // by hand as a user pick would emit it.
    quality->setCurrentText("40");
    emit quality->activated(quality->currentIndex());
    // Quality 40 shows up as 28, its hex value, with no Apply. The disabled Apply button shows
    // that nothing was left queued.
    EXPECT_TRUE(waitForLine(events, "block 5 05ff2800"));
    EXPECT_FALSE(frame->applyButton()->isEnabled()) << "nothing left to apply";

    auto* fps = child<QSpinBox>(page, "fps");
    fps->setValue(7);
    // Fps 7 is only held: after 100 ms no rate block has arrived and Apply is enabled. Only
    // clicking Apply sends 07.
    QTest::qWait(100);
    EXPECT_EQ(count("block 3 0307"), 0u);
    ASSERT_TRUE(frame->applyButton()->isEnabled());
    QTest::mouseClick(frame->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForLine(events, "block 3 0307"));

    page = open("Effect Control Property");
    const char* const effects[] = {"Mirror", "Negative", "Mono",       "Cinema",
                                   "Mosaic", "Art",      "Back Light", "Flickerless"};
    // Each value is the effect's position plus one: Mirror sends 1 and Flickerless sends 8, each
    // with kEffectCode.
    for (int value = 1; value <= 8; ++value) {
        QTest::mouseClick(child<QPushButton>(page, effects[value - 1]), Qt::LeftButton);
        EXPECT_TRUE(waitForLine(events, controlBlock(kEffectCode, value))) << effects[value - 1];
    }
}

TEST_F(CameraPages, CaptionTogglesActAtOnceAndTheColourReachesTheFilter) {
    QWidget* page = open("Caption Property");
    ASSERT_TRUE(page);
    const std::pair<const char*, uint8_t> toggles[] = {
        {"Camera Name", 1}, {"Time", 2}, {"Channel", 4}, {"Size", 8}, {"Event", 16}, {"FPS", 32}};
    // Each toggle flips its own bit of captionFlags at once. Starting from flags 0, Camera Name
    // gives 1, then Time gives 3.
    for (const auto& [name, bit] : toggles) {
        const uint8_t before = filter->settings().captionFlags;
        QTest::mouseClick(child<QPushButton>(page, name), Qt::LeftButton);
        EXPECT_EQ(filter->settings().captionFlags, uint8_t(before ^ bit)) << name;
    }
    // The colour dialog runs modally inside the click below. The timer queued first fires 50 ms
    // later and finds the dialog as the active modal widget. It sets the colour and accepts the
    // dialog, which lets the click return.
    QTimer::singleShot(50, [] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        dialog->setCurrentColor(QColor(10, 200, 30));
        dialog->accept();
    });
    QTest::mouseClick(child<QPushButton>(page, "Font Color"), Qt::LeftButton);
    uint8_t r = 0, g = 0, b = 0;
    // Read straight from the filter: the page wrote the colour without any Apply.
    filter->GetCaptionColor(&r, &g, &b);
    EXPECT_EQ(std::tuple(r, g, b), std::tuple(uint8_t(10), uint8_t(200), uint8_t(30)));
}

TEST_F(CameraPages, OutputPinAndCapturePagesApply) {
    QWidget* page = open("Output Pin Property");
    ASSERT_TRUE(page);
    auto* output = child<QComboBox>(page, "outputType");
    output->setCurrentText("RGB 24");
    emit output->activated(output->currentIndex());
    EXPECT_TRUE(frame->applyAll());
    page = open("Capture Control Property");
    child<QSpinBox>(page, "saveFps")->setValue(12);
    child<QCheckBox>(page, "Motion Event Enable")->toggle();
    EXPECT_TRUE(frame->applyAll());

    // The results are read back through the pins' own interfaces: the preview pin's output type
    // and the capture pin's save rate.
    com::ComPtr<graph::Pin> preview, capture;
    filter->FindPin(kPreviewPinName, preview.put());
    filter->FindPin(kCapturePinName, capture.put());
    int32_t type = 0, rate = 0;
    preview.as<IPreviewSettings>()->GetOutputType(&type);
    capture.as<ICaptureSettings>()->GetSaveFrameRate(&rate);
    EXPECT_EQ(type, kOutputRgb24);
    EXPECT_EQ(rate, 12);
}

TEST_F(CameraPages, TheIpPageAppliesOnlyWhatChanged) {
    QWidget* page = open("Camera IP Property");
    ASSERT_TRUE(page);
    auto* pw = child<qt::PasswordEdit>(page, "password");
    EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->maxLength(), 44);
    EXPECT_FALSE(frame->applyButton()->isEnabled());
    // The session's own start-up requests may still be arriving: a reconnect
    // or a new address would show as a login, a close or a channel block.
    const size_t logins = count("login"), closes = count("closed"), channels = count("block 7");
    // Applying an untouched page must send nothing. After 300 ms, the login, close and
    // channel-block counts must be as before.
    EXPECT_TRUE(frame->applyAll());
    QTest::qWait(300);
    EXPECT_EQ(count("login"), logins) << "nothing changed, nothing sent";
    EXPECT_EQ(count("closed"), closes);
    EXPECT_EQ(count("block 7"), channels);

    // Reopened: the 20-character password read back in its stored form
    // stays untouched when only the socket type changes.
    page = open("Camera IP Property");
    auto* socketType = child<QComboBox>(page, "socketType");
    socketType->setCurrentText("UDP");
    emit socketType->activated(socketType->currentIndex());
    ASSERT_TRUE(frame->applyAll());
    // The reconnect shows up as the second accepted login on cam, waited for up to 10 s. No
    // refused login means the stored password still matched.
    EXPECT_TRUE(waitForLine(events, "login admin accepted", 2, 10000));
    EXPECT_EQ(count("login admin refused"), 0u);

    // A changed port reconnects, with the login kept.
    page = open("Camera IP Property");
    auto* port = child<QLineEdit>(page, "port");
    // The port now points at the next camera, so the login must appear in nextEvents rather than
    // in cam's file. textEdited is emitted by hand because setText does not emit it.
    port->setText(QString::number(camsim.port("next")));
    emit port->textEdited(port->text());
    ASSERT_TRUE(frame->applyButton()->isEnabled());
    ASSERT_TRUE(frame->applyAll());
    EXPECT_TRUE(waitForLine(nextEvents, "login admin accepted", 1, 10000));
}

TEST_F(CameraPages, EveryPageDrawsSomethingAndIsKeptAsAPicture) {
    open("Camera IP Property");
    // Pictures go to test-artifacts, two levels above the scratch directory named by
    // VANTREL_TEST_SCRATCH.
    const char* scratchDir = std::getenv("VANTREL_TEST_SCRATCH");
    ASSERT_TRUE(scratchDir);
    const std::string artifacts = std::string(scratchDir) + "/../../test-artifacts";
    std::filesystem::create_directories(artifacts);
    for (int i = 0; i < frame->pageCount(); ++i) {
        frame->tabs()->setCurrentIndex(i);
        // A 20 ms wait lets the newly selected tab paint before the frame is grabbed.
        QTest::qWait(20);
        std::string name = "mjpeg-page-" + frame->titles()[size_t(i)] + ".png";
        // Spaces become dashes, for example mjpeg-page-Camera-IP-Property.png.
        std::replace(name.begin(), name.end(), ' ', '-');
        const std::string path = artifacts + "/" + name;
        ASSERT_TRUE(frame->grab().toImage().save(QString::fromStdString(path), "PNG"));
        // ImageMagick: a blank picture has no spread of brightness.
        const std::string command =
            "convert '" + path + "' -colorspace Gray -format '%[fx:standard_deviation]' info:";
        // The command prints one number, which is read back through a pipe. A page whose
        // grey-level spread is not above 0.02 counts as blank.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        char text[64] = {};
        ASSERT_TRUE(std::fgets(text, sizeof text, pipe));
        pclose(pipe);
        EXPECT_GT(std::atof(text), 0.02) << name;
    }
}

}  // namespace
}  // namespace vtl::mjpeg

int main(int argc, char** argv) {
    // The QApplication is built first because every test creates widgets. It also removes the
    // arguments Qt recognises before gtest parses the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
