// The Qt video renderer in a graph, created through the registry like the
// view controls create it: pictures of every layout shown in an offscreen
// owner widget, still pictures checked against the picture converter and
// ImageMagick, full screen, and owners that come and go while frames flow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <fstream>

#include "platform/graph/event_codes.h"
#include "platform/graph/picture_types.h"
#include "platform/graph/renderers.h"
#include "platform/graph/tests/graph_test_support.h"
#include "platform/media/picture_converter.h"

namespace vtl::graph::test {
namespace {

using com::S_OK;

// Runs the Qt event loop in slices of up to 10 ms until `done` holds or timeoutMs passes, then
// checks once more, so a condition met in the last slice still counts.
template <class Done>
bool pumpUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Processes events for a fixed time, for steps whose effect arrives through posted events with
// nothing to poll for.
void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Keys that reach the owner, wherever they were typed.
class Owner final : public QWidget {
  public:
    // Every key release the owner receives, in order; the full-screen test checks that Esc sent to
    // the surface lands here.
    std::vector<int> keys;

  protected:
    void keyReleaseEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Drains the graph's events without blocking, one pump slice at a time, until a completion event
// arrives; once it is seen, no more events are read.
bool waitComplete(Graph* graph) {
    bool complete = false;
    return pumpUntil([&] {
        GraphEvent event;
        while (!complete && graph->GetEvent(&event, 0) == S_OK)
            complete = event.code() == event::kComplete;
        return complete;
    });
}

// The renderer's surface is taken to be the owner's only direct child; none or several give null,
// which tests use to check that the surface has left.
QWidget* surfaceOf(QWidget* owner) {
    const auto children = owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return children.size() == 1 ? children.front() : nullptr;
}

TestSourceConfig stillSource(int width, int height, int frames) {
    TestSourceConfig c;
    c.width = width;
    c.height = height;
    c.frameCount = frames;
    // No timestamps, and a fixed clockMs, so lastPicture's own graph and the renderer's graph get
    // identical pictures from one config.
    c.timestamps = false;
    c.clockMs = 1'700'000'000'000;  // the same pictures every run
    c.name = "still";
    return c;
}

// The last picture a source with `config` delivers in `type`, caught by a grabber.
std::vector<uint8_t> lastPicture(const TestSourceConfig& config, const MediaType& type) {
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> source = addTestSource(graph.get(), config);
    std::vector<uint8_t> last;
    // The grabber overwrites `last` with each sample, so after completion it holds the final
    // frame.
    ComPtr<Filter> grabber = addGrabber(graph.get(), MediaType{}, [&](const GrabbedSample& s) {
        last.assign(s.data, s.data + s.length);
    });
    EXPECT_EQ(
        graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get(), &type),
        S_OK);
    graph->Run();
    EXPECT_TRUE(waitComplete(graph.get()));
    graph->Stop();
    return last;
}

// What a packed 24-bit DIB of that picture must hold, from the converter.
std::vector<uint8_t> expectedRows(const MediaType& type, std::vector<uint8_t> picture) {
    const VideoInfo* info = type.video();
    const int w = info->width, h = std::abs(info->height);
    media::FramePtr frame = media::makeFrame();
    EXPECT_TRUE(wrapPicture(type, picture.data(), int32_t(picture.size()), frame.get()));
    std::vector<uint8_t> rows(size_t(w) * h * 3);
    media::PictureConverter converter;
    // Bottom-up RGB24 without row padding: row y here is row y of the DIB's pixel data without the
    // pad bytes.
    EXPECT_TRUE(converter.convert(frame.get(), {media::PixelLayout::RGB24, w, h, true}, rows.data(),
                                  rows.size()));
    return rows;
}

// Asks once with a null buffer to learn the size, then again to fill; a negative size yields an
// empty buffer.
std::vector<uint8_t> currentImage(VideoWindow* window) {
    int32_t size = 0;
    EXPECT_EQ(window->GetCurrentImage(&size, nullptr), S_OK);
    std::vector<uint8_t> image(size_t(std::max(size, 0)));
    EXPECT_EQ(window->GetCurrentImage(&size, image.data()), S_OK);
    return image;
}

uint32_t le32(const uint8_t* p) {
    // The top byte is widened first, so shifting it by 24 does not overflow int.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Collects everything the command writes to stdout, or nothing when popen fails; callers route
// compare's stderr into it with 2>&1.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// Files go in the folder named by the scratch environment variable, else /tmp.
std::string scratch(const std::string& name) {
    const char* folder = std::getenv("VANTREL_TEST_SCRATCH");
    return std::string(folder ? folder : "/tmp") + "/" + name;
}

// Each test gets a renderer made through the class registry, its VideoWindow, a graph holding it,
// and a shown 400 by 300 owner that is not yet attached.
class VideoRendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        renderer_ = createFilter(kLegacyVideoRendererClsid);
        ASSERT_TRUE(renderer_);
        window_ = renderer_.as<VideoWindow>();
        ASSERT_TRUE(window_);
        graph_ = createGraph();
        ASSERT_EQ(graph_->AddFilter(renderer_.get(), kLegacyVideoRendererName), S_OK);
        owner_ = std::make_unique<Owner>();
        owner_->resize(400, 300);
        owner_->show();
    }
    void TearDown() override {
        // The graph stops before the renderer is released, and one pump runs before the owner
        // goes, so the surface's deletion is processed while its parent still exists.
        if (graph_) graph_->Stop();
        graph_.reset();
        window_.reset();
        renderer_.reset();
        pumpFor(20);  // the surface is deleted on the UI thread
        owner_.reset();
    }

    ComPtr<Filter> connectSource(const TestSourceConfig& config, const MediaType* type) {
        ComPtr<Filter> source = addTestSource(graph_.get(), config);
        EXPECT_EQ(graph_->ConnectDirect(pinOf(source.get(), 0).get(),
                                        pinOf(renderer_.get(), 0).get(), type),
                  S_OK);
        return source;
    }

    ComPtr<Graph> graph_;
    ComPtr<Filter> renderer_;
    ComPtr<VideoWindow> window_;
    std::unique_ptr<Owner> owner_;
};

TEST_F(VideoRendererTest, ShowsEveryPictureLayoutAndItsStillPictureMatchesTheConverter) {
    // 174 pixels: rows of 522 bytes, so the still picture pads each row.
    constexpr int kW = 174, kH = 96;
    const TestSourceConfig config = stillSource(kW, kH, 3);
    struct Case {
        const char* name;
        Guid subtype;
        int32_t height;
    };
    const Case cases[] = {
        {"RGB32 top-down", subtype::kRGB32, -kH},   {"RGB32 bottom-up", subtype::kRGB32, kH},
        {"RGB24 bottom-up", subtype::kRGB24, kH},   {"RGB565", subtype::kRGB565, kH},
        {"RGB555 top-down", subtype::kRGB555, -kH}, {"YV12", subtype::kYV12, kH},
    };
    window_->SetOwner(owner_.get());
    window_->SetWindowPosition(10, 20, kW, kH);
    // Each case connects a fresh source to the same renderer and window, which must take the new
    // type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaType type = rawVideoType(c.subtype, kW, c.height);
        ComPtr<Filter> source = connectSource(config, &type);
        ASSERT_EQ(graph_->Run(), S_OK);
        ASSERT_TRUE(waitComplete(graph_.get()));

        const std::vector<uint8_t> image = currentImage(window_.get());
        // 174 × 3 = 522, rounded up to a multiple of four: 524.
        const size_t row = (kW * 3 + 3) & ~3;
        ASSERT_EQ(image.size(), 40 + row * kH);
        EXPECT_EQ(le32(&image[0]), 40u);
        EXPECT_EQ(le32(&image[4]), uint32_t(kW));
        EXPECT_EQ(le32(&image[8]), uint32_t(kH)) << "rows bottom-up";
        EXPECT_EQ(image[14], 24);
        EXPECT_EQ(le32(&image[16]), 0u) << "BI_RGB";
        // The reference comes from a second graph with the same config and type, converted
        // directly.
        const std::vector<uint8_t> rows = expectedRows(type, lastPicture(config, type));
        for (int y = 0; y < kH; ++y) {
            // Row y after the 40-byte header must equal row y of the converter's rows; the two pad
            // bytes are not compared.
            ASSERT_EQ(0, std::memcmp(&image[40 + row * y], &rows[size_t(kW) * 3 * y], kW * 3))
                << "row " << y;
        }

        // The surface shows the same picture, unscaled at this size.
        QWidget* surface = surfaceOf(owner_.get());
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->geometry(), QRect(10, 20, kW, kH));
        QImage shown;
        // Polled because painting happens later on the UI thread; the middle-row pixel at column 7
        // matching shows the picture has been painted.
        ASSERT_TRUE(pumpUntil([&] {
            shown = owner_->grab(QRect(10, 20, kW, kH)).toImage();
            const int y = kH / 2;
            // The reference rows are bottom-up BGR, so screen row y reads reference row kH − 1 − y
            // with its bytes swapped into qRgb order.
            const uint8_t* bgr = &rows[size_t(kW) * 3 * (kH - 1 - y) + 3 * 7];
            return shown.pixel(7, y) == qRgb(bgr[2], bgr[1], bgr[0]);
        }));
        for (int y = 0; y < kH; y += 5) {
            for (int x = 0; x < kW; x += 3) {
                const uint8_t* bgr = &rows[size_t(kW) * 3 * (kH - 1 - y) + 3 * x];
                ASSERT_EQ(shown.pixel(x, y), qRgb(bgr[2], bgr[1], bgr[0])) << x << "," << y;
            }
        }
        // Removing the source frees the renderer's pin for the next case.
        graph_->Stop();
        graph_->RemoveFilter(source.get());
    }
}

// The picture is converted straight to the pane's size and painted 1:1, so
// what the pane shows is ffmpeg's scaling of the same frame; a new pane size
// shows the held picture at once, without waiting for the next one.
TEST_F(VideoRendererTest, PanesShowThePictureScaledToTheirSizeAsFfmpegScalesIt) {
    constexpr int kW = 176, kH = 144;
    const TestSourceConfig config = stillSource(kW, kH, 3);
    const MediaType type = rawVideoType(subtype::kYV12, kW, kH);
    const std::vector<uint8_t> picture = lastPicture(config, type);
    // 176 × 144 YV12 is 176 × 144 × 3 / 2 = 38016 bytes.
    ASSERT_EQ(picture.size(), size_t(kW) * kH * 3 / 2);
    const std::string raw = scratch("scaled-in.yuv");
    {
        // YV12 holds V before U; ffmpeg's yuv420p the other way round.
        const size_t luma = size_t(kW) * kH, chroma = luma / 4;
        std::ofstream out(raw, std::ios::binary);
        const char* bytes = reinterpret_cast<const char*>(picture.data());
        // Luma, then the U plane that YV12 stores after V, then V.
        out.write(bytes, std::streamsize(luma));
        out.write(bytes + luma + chroma, std::streamsize(chroma));
        out.write(bytes + luma, std::streamsize(chroma));
    }
    window_->SetOwner(owner_.get());
    window_->SetWindowPosition(0, 0, 88, 72);
    connectSource(config, &type);
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_TRUE(waitComplete(graph_.get()));
    // Stopped after completion; the renderer keeps the last picture, which each pane size below
    // must show without new frames.
    graph_->Stop();

    // A shrink, an enlargement to odd sizes in both directions, and the native size.
    for (const QSize pane : {QSize(88, 72), QSize(301, 203), QSize(kW, kH)}) {
        SCOPED_TRACE(std::to_string(pane.width()) + "x" + std::to_string(pane.height()));
        window_->SetWindowPosition(0, 0, pane.width(), pane.height());
        QWidget* surface = surfaceOf(owner_.get());
        ASSERT_TRUE(surface);
        // The new size reaches the surface through events, so it is awaited before grabbing.
        ASSERT_TRUE(pumpUntil([&] { return surface->size() == pane; }));
        const std::string size = std::to_string(pane.width()) + "x" + std::to_string(pane.height());
        const std::string shown = scratch("scaled-" + size + ".png");
        const std::string reference = scratch("scaled-" + size + "-ffmpeg.png");
        ASSERT_TRUE(surface->grab().toImage().save(QString::fromStdString(shown)));
        // Scaled in YUV (area averaging to shrink, bicubic to enlarge), then converted.
        const bool shrink = pane.width() < kW || pane.height() < kH;
        const std::string command =
            "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) + "x" +
            std::to_string(kH) + " -i " + raw + " -vf scale=" + std::to_string(pane.width()) + ":" +
            std::to_string(pane.height()) + (shrink ? ":flags=area" : ":flags=bicubic") +
            ",format=yuv420p,scale,format=bgr0 -frames:v 1 " + reference;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // AE counts differing pixels, so any pixel that differs fails.
        EXPECT_EQ(run("compare -metric AE " + shown + " " + reference + " null: 2>&1"), "0")
            << "every pixel as ffmpeg scales it: nothing scaled again while painting";
        const std::string psnr =
            run("compare -metric PSNR " + shown + " " + reference + " null: 2>&1");
        // A second, looser measure that reports how far off the picture is when AE fails.
        EXPECT_TRUE(psnr == "inf" || std::atof(psnr.c_str()) >= 30.0) << psnr;
    }
}

TEST_F(VideoRendererTest, ASourceOfferingEveryLayoutDeliversPlanarYuvNotPackedYuv) {
    // The source proposes YUY2 and UYVY first; their conversion for painting
    // costs several times that of YV12, so the renderer takes the latter.
    ComPtr<Filter> source = addTestSource(graph_.get(), stillSource(160, 120, 1));
    // No type is given, so the connected subtype is whatever source and renderer negotiate.
    ASSERT_EQ(graph_->Connect(pinOf(source.get(), 0).get(), pinOf(renderer_.get(), 0).get()), S_OK);
    MediaType connected;
    ASSERT_EQ(pinOf(renderer_.get(), 0)->ConnectionMediaType(&connected), S_OK);
    EXPECT_EQ(connected.subtype, subtype::kYV12);
    EXPECT_EQ(pinOf(renderer_.get(), 0)->QueryAccept(rawVideoType(subtype::kYUY2, 160, 120)),
              graph::E_TYPE_NOT_ACCEPTED);
}

TEST_F(VideoRendererTest, StillPictureIsABitmapImageMagickReadsAsTheShownPicture) {
    constexpr int kW = 120, kH = 90;
    const TestSourceConfig config = stillSource(kW, kH, 2);
    const MediaType type = rawVideoType(subtype::kYV12, kW, kH);
    connectSource(config, &type);
    // No owner: pictures are kept (still pictures work) but nothing is drawn.
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_TRUE(waitComplete(graph_.get()));
    // No owner was set, so the owner widget has no surface child.
    EXPECT_EQ(surfaceOf(owner_.get()), nullptr);

    const std::vector<uint8_t> dib = currentImage(window_.get());
    const std::string bmp = scratch("still.bmp"), ppm = scratch("expected.ppm");
    {
        std::ofstream out(bmp, std::ios::binary);
        // A BMP file is a 14-byte file header followed by the packed DIB, so the pixels start
        // after both headers, at 14 + 40 = 54.
        const uint32_t fileSize = uint32_t(14 + dib.size()), offset = 14 + 40;
        const uint8_t header[14] = {'B',
                                    'M',
                                    uint8_t(fileSize),
                                    uint8_t(fileSize >> 8),
                                    uint8_t(fileSize >> 16),
                                    uint8_t(fileSize >> 24),
                                    0,
                                    0,
                                    0,
                                    0,
                                    uint8_t(offset),
                                    0,
                                    0,
                                    0};
        out.write(reinterpret_cast<const char*>(header), 14);
        out.write(reinterpret_cast<const char*>(dib.data()), std::streamsize(dib.size()));
    }
    {
        // The converter's picture, top-down RGB, as a plain image file.
        const std::vector<uint8_t> rows = expectedRows(type, lastPicture(config, type));
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << kW << " " << kH << "\n255\n";
        // The converter's rows are bottom-up BGR, so they are written last row first and swapped
        // to RGB for the top-down PPM.
        for (int y = kH - 1; y >= 0; --y) {
            for (int x = 0; x < kW; ++x) {
                const uint8_t* bgr = &rows[size_t(kW) * 3 * y + 3 * x];
                out.put(char(bgr[2])).put(char(bgr[1])).put(char(bgr[0]));
            }
        }
    }
    // The file must read as a 120 by 90 bitmap at 8 bits per channel, matching the 40-byte header
    // and 24-bit pixels.
    EXPECT_EQ(run("identify -format '%m %wx%h %z' " + bmp), "BMP3 120x90 8");
    // Zero differing pixels: the still picture is exactly the converter's picture.
    EXPECT_EQ(run("compare -metric AE " + bmp + " " + ppm + " null: 2>&1"), "0");
}

TEST_F(VideoRendererTest, StillPictureSizesAndErrors) {
    int32_t size = 0;
    uint8_t byte = 0;
    // Before any picture the size query fails, and a null size pointer is refused even with a
    // buffer.
    EXPECT_EQ(window_->GetCurrentImage(&size, nullptr), com::E_FAIL) << "before the first picture";
    EXPECT_EQ(window_->GetCurrentImage(nullptr, &byte), com::E_POINTER);

    // RGB32 with a negative height is top-down, so the still picture must come out flipped into
    // bottom-up rows.
    const MediaType type = rawVideoType(subtype::kRGB32, 66, -10);
    connectSource(stillSource(66, 10, 1), &type);
    ASSERT_EQ(graph_->Run(), S_OK);
    ASSERT_TRUE(waitComplete(graph_.get()));
    const int32_t need = 40 + 200 * 10;  // 66 × 3 = 198, padded to 200
    size = 0;
    EXPECT_EQ(window_->GetCurrentImage(&size, nullptr), S_OK);
    EXPECT_EQ(size, need);
    std::vector<uint8_t> image(need);
    // One byte short: the call fails yet still reports the size it needs.
    size = need - 1;
    EXPECT_EQ(window_->GetCurrentImage(&size, image.data()), com::E_OUTOFMEMORY);
    EXPECT_EQ(size, need);
    size = need;
    EXPECT_EQ(window_->GetCurrentImage(&size, image.data()), S_OK);
}

TEST_F(VideoRendererTest, InputFallsThroughToTheOwnerAndFullScreenFillsTheOwnersScreen) {
    window_->SetOwner(owner_.get());
    window_->SetWindowPosition(0, 0, 400, 300);
    QWidget* surface = surfaceOf(owner_.get());
    ASSERT_TRUE(surface);
    EXPECT_EQ(owner_->childAt(200, 150), nullptr) << "clicks on the picture reach the owner";
    // With no focus policy the surface does not take keyboard focus, leaving keys to the owner.
    EXPECT_EQ(surface->focusPolicy(), Qt::NoFocus);

    bool full = false;
    ASSERT_EQ(window_->SetFullScreen(true), S_OK);
    EXPECT_EQ(window_->GetFullScreen(&full), S_OK);
    EXPECT_TRUE(full);
    // Full screen makes the surface a top-level window, so it stops being the owner's child.
    ASSERT_TRUE(pumpUntil([&] { return surface->isWindow() && surface->isFullScreen(); }));
    EXPECT_EQ(surface->geometry(), owner_->screen()->geometry());
    EXPECT_EQ(surfaceOf(owner_.get()), nullptr);

    QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the full-screen surface; the owner's list shows it was passed on.
    QApplication::sendEvent(surface, &escape);
    EXPECT_EQ(owner_->keys, std::vector<int>{Qt::Key_Escape}) << "the owner handles Esc";

    ASSERT_EQ(window_->SetFullScreen(false), S_OK);
    EXPECT_EQ(window_->GetFullScreen(&full), S_OK);
    EXPECT_FALSE(full);
    // Leaving full screen puts the same surface back under the owner at its last pane position.
    ASSERT_EQ(surfaceOf(owner_.get()), surface);
    EXPECT_FALSE(surface->isWindow());
    EXPECT_EQ(surface->geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(surface->isVisible());

    window_->SetVisible(false);
    EXPECT_FALSE(surface->isVisible());

    // Detached, full screen has nowhere to go.
    window_->SetOwner(nullptr);
    // With no owner there is no screen to fill, so the call fails and the state stays off.
    EXPECT_EQ(window_->SetFullScreen(true), com::E_FAIL);
    EXPECT_EQ(window_->GetFullScreen(&full), S_OK);
    EXPECT_FALSE(full);
    EXPECT_EQ(window_->SetWindowPosition(0, 0, -1, 5), com::E_INVALIDARG);
}

TEST_F(VideoRendererTest, OwnersComeAndGoWhileFramesFlowThroughEveryState) {
    TestSourceConfig config = stillSource(160, 120, -1);
    // Timestamped at 100 frames per second with the graph's default clock, so frames keep flowing
    // at a pace while owners change.
    config.timestamps = true;
    config.fps = 100;
    const MediaType type = rawVideoType(subtype::kYV12, 160, 120);
    connectSource(config, &type);
    graph_->SetDefaultSyncSource();
    window_->SetOwner(owner_.get());
    window_->SetWindowPosition(0, 0, 320, 240);

    // Polls until GetCurrentImage returns bytes that differ from those at the start, showing that
    // new pictures still arrive.
    auto imageChanges = [&] {
        const std::vector<uint8_t> before = currentImage(window_.get());
        return pumpUntil([&] { return currentImage(window_.get()) != before; });
    };
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(graph_->Pause(), S_OK);
        ASSERT_EQ(graph_->Run(), S_OK);
        // Waits for the first picture, before which GetCurrentImage fails.
        ASSERT_TRUE(pumpUntil([&] {
            int32_t size = 0;
            return window_->GetCurrentImage(&size, nullptr) == S_OK;
        }));
        ASSERT_TRUE(imageChanges());

        window_->SetFullScreen(true);
        pumpFor(30);
        window_->SetOwner(nullptr);  // detached while frames flow, even from full screen
        pumpFor(30);
        EXPECT_EQ(surfaceOf(owner_.get()), nullptr);
        EXPECT_TRUE(imageChanges()) << "pictures are still taken without an owner";

        auto second = std::make_unique<Owner>();
        second->resize(200, 100);
        second->show();
        window_->SetOwner(second.get());
        window_->SetWindowPosition(0, 0, 200, 100);
        // Attaching to a second owner moves the surface there at once.
        ASSERT_TRUE(surfaceOf(second.get()));
        pumpFor(50);
        second.reset();  // the owner goes first, without detaching
        pumpFor(30);
        EXPECT_TRUE(imageChanges());

        // The first owner is restored before stopping, so the next round starts attached.
        window_->SetOwner(owner_.get());
        ASSERT_EQ(graph_->Pause(), S_OK);
        ASSERT_EQ(graph_->Stop(), S_OK);
    }
}

}  // namespace
}  // namespace vtl::graph::test

int main(int argc, char** argv) {
    // The QApplication exists before any test creates widgets and lives for the whole run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
