// The player view offscreen over the real chain and the Qt renderer: stills
// checked with ImageMagick, menu texts read back with Python's configparser.

#include "viewer/ui/player_view.h"

#include "viewer/ui/event_bar_widget.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include "formats/avi/tests/test_media.h"
#include "platform/graph/renderers.h"
#include "viewer/core/tests/recording_fixture.h"

namespace vtl::viewer {
namespace {
namespace fs = std::filesystem;

// argc and argv live at namespace scope because QApplication keeps references to them, so they
// must stay valid for every fixture's application object.
int argc = 1;
char name[] = "player_view_test";
char* argv[] = {name, nullptr};

class PlayerViewTest : public ::testing::Test {
  protected:
    // The test forces UTC so that converting recording times to local time gives the same hour and
    // minute on any machine.
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    // Members are built in declaration order and destroyed in reverse, so the application is
    // created before the tree and texts and outlives both.
    QApplication app{argc, argv};
    // The tree is named after the running test, so each case writes into its own folder.
    test::RecordingTree tree{::testing::UnitTest::GetInstance()->current_test_info()->name()};
    ViewerTexts texts;

    std::unique_ptr<PlayerView> view() {
        PlayerView::Hooks hooks;
        // Stills land under the tree's drive, so the first test can predict the saved path
        // exactly.
        hooks.stillFolder = [this] { return tree.drive() / "stills"; };
        auto v = std::make_unique<PlayerView>(texts, hooks);
        v->resize(800, 600);
        v->show();
        return v;
    }
    fs::path recording(int frames) {
        test::RecordingPlan plan;
        plan.frames = frames;
        plan.fps = 10;
        // Together with the end time, this gives a one-minute recording that starts at 10:00:59.
        plan.start = {2005, 12, 6, 10, 0, 59};
        plan.end = {2005, 12, 6, 10, 1, 59};
        return tree.add(plan);
    }
};

// The window is asked twice: once with a null buffer to learn the byte size, then to fill a buffer
// of that size. The result is empty if there is no video window or the first call fails, for
// example before any frame arrives.
std::vector<uint8_t> currentImage(PlayerScreen& screen) {
    auto window = com::ComPtr<graph::Filter>(screen.videoRenderer()).as<graph::VideoWindow>();
    int32_t size = 0;
    if (!window || window->GetCurrentImage(&size, nullptr) != com::S_OK) return {};
    std::vector<uint8_t> dib(static_cast<size_t>(size));
    window->GetCurrentImage(&size, dib.data());
    return dib;
}

// A still at 59 s + 3 s carries into the next minute, and ImageMagick reads
// the same pixels as the renderer shows.
TEST_F(PlayerViewTest, StillIsTheRenderersPictureUnderTheShownTime) {
    auto v = view();
    ASSERT_EQ(v->openRecording(recording(60)), 0);
    PlayerScreen& screen = v->deck().screen(0);
    // Three seconds past 10:00:59 is 10:01:02, which is where the still's name ending _100102
    // comes from.
    ASSERT_TRUE(screen.seekTo(3));
    ASSERT_TRUE(screen.pause());
    std::vector<uint8_t> dib;
    // This polls for up to 200 × 10 ms = 2 s until the paused frame reaches the renderer.
    for (int i = 0; i < 200 && dib.empty(); ++i) {
        QTest::qWait(10);
        dib = currentImage(screen);
    }
    // The size is a 40-byte header plus 176×144 pixels at 3 bytes each. Each row is 528 bytes,
    // already a multiple of 4, so no row padding is added.
    ASSERT_EQ(dib.size(), 40u + 176 * 3 * 144);
    const fs::path still = v->saveSnapshot();
    EXPECT_EQ(still, tree.drive() / "stills/2005/12/06/10.0.0.1-80-1-20051206_100102.bmp");
    const auto identify = avi::test::run("identify -format '%w %h %m' " + avi::test::quote(still));
    EXPECT_EQ(identify.output, "176 144 BMP3") << "a 40-byte information header";
    const fs::path raw = tree.drive() / "still.bgr";
    // convert writes raw 8-bit pixels in BGR order, the same byte order the DIB uses, so the two
    // can be compared byte for byte.
    ASSERT_EQ(avi::test::run("convert " + avi::test::quote(still) +
                             " -depth 8 bgr:" + avi::test::quote(raw))
                  .exitCode,
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pixels{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(pixels.size(), size_t{176} * 144 * 3);
    // The DIB's rows run bottom-up; ImageMagick hands them out top-down.
    for (int row = 0; row < 144; ++row) {
        // Output row r matches DIB row 143 − r after the header. For row 0, that row starts at
        // byte 40 + 143·528 = 75544.
        ASSERT_TRUE(std::equal(pixels.begin() + row * 528, pixels.begin() + (row + 1) * 528,
                               dib.begin() + 40 + (143 - row) * 528))
            << "row " << row;
    }
}

TEST_F(PlayerViewTest, SpeedSliderSnapsAndLabels) {
    auto v = view();
    EXPECT_EQ(v->speedLabelWidget()->text(), "1");
    v->speedSlider()->setValue(7);
    // 7 is not a position the slider keeps, so it lands on 5.
    EXPECT_EQ(v->speedSlider()->value(), 5);
    v->speedSlider()->setValue(10);
    EXPECT_EQ(v->speedLabelWidget()->text(), "4");
    EXPECT_EQ(v->speedSlider()->toolTip(), "Current Speed : 4");
    v->speedSlider()->setValue(2);
    EXPECT_EQ(v->speedLabelWidget()->text(), "0.4");
    // The deck's speed follows the slider, not just the label.
    EXPECT_DOUBLE_EQ(v->deck().speed(), 0.4);
}

TEST_F(PlayerViewTest, ContextMenuWritesItsTextsIntoTheLanguageFile) {
    const fs::path settings = tree.drive() / "PekManager.ini";
    const fs::path language = tree.drive() / "PekLanguage.ini";
    // MultiLang=1 switches on multi-language texts, and the language file starts empty so that
    // every key read back must have been written by the menu.
    std::ofstream(settings) << "[EnableMultiLang]\nMultiLang=1\n";
    std::ofstream(language).flush();
    texts.load(settings, language);
    auto v = view();
    ::setenv("VANTREL_MENU_NO_EXEC", "1", 1);
    // The environment variable is set only around this call and cleared right after, so nothing
    // else in the test sees it.
    v->screenWidget(0)->showMenu(QPoint(10, 10));
    ::unsetenv("VANTREL_MENU_NO_EXEC");
    // configparser reads five keys from the [Language] section and joins them with commas. print
    // adds the trailing newline the expectation includes.
    const auto read = avi::test::run(
        "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
        "c.read(sys.argv[1]); print(','.join(c['Language'][k] for k in "
        "['2002','2017','2022','2023','2030']))\" " +
        avi::test::quote(language));
    EXPECT_EQ(read.output, "Play,Close,Delete,SnapShot,Zoom\n");
}

// Ranges drawn at 3 + x·(w − 20)/max below the middle line, motion red and
// input blue, read back from a grab with ImageMagick.
TEST_F(PlayerViewTest, EventBarDrawsRangesWhereTheMappingPutsThem) {
    const fs::path recording = tree.drive() / "r.avi";
    {
        std::ofstream out(tree.drive() / "r.idx", std::ios::binary);
        // The 33-byte header holds the frame count 400, little-endian, in bytes 1–2.
        uint8_t header[33] = {};
        header[1] = 400 & 0xFF;
        header[2] = 400 >> 8;
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        // Each 17-byte record has the frame in bytes 0–1 and the flags in byte 4. Frames 100, 102
        // and 104 with flag 16, plus frame 300 with flag 1, must yield two ranges.
        for (auto [frame, flags] : {std::pair<int, int>{100, 16}, {102, 16}, {104, 16}, {300, 1}}) {
            uint8_t r[17] = {};
            r[0] = uint8_t(frame & 0xFF);
            r[1] = uint8_t(frame >> 8);
            r[4] = uint8_t(flags);
            out.write(reinterpret_cast<const char*>(r), sizeof r);
        }
    }
    EventBarModel model;
    model.load(recording);
    ASSERT_EQ(model.ranges().size(), 2u);
    EventBarWidget bar(model, nullptr);
    // A width of 420 makes w − 20 = 400, equal to the frame count, so frame x falls at pixel 3 +
    // x. For example, frame 100 is at pixel 103.
    bar.resize(420, 12);
    const fs::path png = tree.drive() / "bar.png";
    ASSERT_TRUE(bar.grab().save(QString::fromStdString(png.string())));
    const auto pixel = [&](int x, int y) {
        return avi::test::run("convert " + avi::test::quote(png) + " -format '%[pixel:p{" +
                              std::to_string(x) + "," + std::to_string(y) + "}]' info:")
            .output;
    };
    // y = 8 lies below the middle line at y = 6 on the 12-pixel bar.
    EXPECT_EQ(pixel(3 + 100 * 400 / 400, 8), "srgb(255,0,0)");
    EXPECT_EQ(pixel(3 + 104 * 400 / 400, 8), "srgb(255,0,0)");
    EXPECT_EQ(pixel(3 + 300 * 400 / 400, 8), "srgb(0,0,255)");
    // Frame 200 falls between the two ranges, so it shows the background colour.
    EXPECT_EQ(pixel(3 + 200 * 400 / 400, 8), "srgb(226,229,232)");
    EXPECT_EQ(pixel(50, 6), "srgb(148,148,148)") << "the middle line";
}

}  // namespace
}  // namespace vtl::viewer
