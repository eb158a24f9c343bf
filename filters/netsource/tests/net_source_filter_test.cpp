// The MPEG-4 source in a real graph, against the simulator process.

#include "filters/netsource/net_source_interfaces.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/notification_codes.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::netsource {
namespace {
namespace notify = common::notify;
using camsim::testing::CamsimProcess;
using graph::GraphEvent;
using namespace std::chrono_literals;

// One graph notification; the defaulted == lets whole events be compared and searched for, and
// operator<< prints them readably when an expectation fails.
struct Event {
    int32_t code;
    intptr_t p1;
    intptr_t p2;
    bool operator==(const Event&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "(" << e.code << ", " << e.p1 << ", " << e.p2 << ")";
}

// A port nothing listens on.
uint16_t closedPort() {
    // Binds to port 0 on loopback so the system picks a free port, reads it back and closes the
    // socket without ever listening, so connecting there is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class NetSourceGraph {
  public:
    explicit NetSourceGraph(uint16_t port, const char* user = "admin") {
        graph_ = graph::createGraph();
        EXPECT_EQ(com::Registry::instance().create(kNetSourceClsid, &source_), com::S_OK);
        settings_ = source_.as<INetSourceSettings>();
        settings_->SetServer("127.0.0.1", port, nullptr);
        settings_->SetAccount(user, "admin");
        graph_->AddFilter(source_.get(), "source");
    }
    ~NetSourceGraph() { graph_->Stop(); }

    // Connects "Preview" to a grabber that takes pictures of `subtype`.
    void grabPictures(const com::Guid& subtype) {
        // The grabber accepts only video of `subtype`, which fixes the layout the Preview pin
        // connects with. Its callback runs on the graph's own thread, so the counters are kept
        // under mutex_.
        com::Registry::instance().create(graph::kSampleGrabberClsid, &grabberFilter_);
        auto grabber = grabberFilter_.as<graph::SampleGrabber>();
        graph::MediaType pattern;
        pattern.majorType = graph::major::kVideo;
        pattern.subtype = subtype;
        grabber->SetAcceptedType(pattern);
        grabber->SetCallback([this](const graph::GrabbedSample& s) {
            std::lock_guard lock(mutex_);
            ++pictures_;
            lastLength_ = s.length;
        });
        graph_->AddFilter(grabberFilter_.get(), "grabber");
        graph::ComPtr<graph::Pin> out, in;
        source_->FindPin(kPreviewPinName, out.put());
        grabberFilter_->GetPin(0, in.put());
        ASSERT_EQ(graph_->ConnectDirect(out.get(), in.get(), nullptr), com::S_OK);
    }

    // Events until `until` arrives (included) or the time is up.
    std::vector<Event> eventsUntil(int32_t until, std::chrono::milliseconds timeout = 8s) {
        // Polls GetEvent with 50 ms waits, where anything but S_OK means nothing arrived yet.
        // Frame-rate changes are dropped so the expected sequences do not depend on when they
        // come.
        std::vector<Event> events;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            GraphEvent e;
            if (graph_->GetEvent(&e, 50) != com::S_OK) continue;
            if (e.code() == notify::kFpsChanged) continue;
            events.push_back({e.code(), e.p1(), e.p2()});
            if (e.code() == until) break;
        }
        return events;
    }

    int pictures() {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    int lastLength() {
        std::lock_guard lock(mutex_);
        return lastLength_;
    }

    graph::ComPtr<graph::Graph> graph_;
    graph::ComPtr<graph::Filter> source_;
    graph::ComPtr<graph::Filter> grabberFilter_;
    graph::ComPtr<INetSourceSettings> settings_;

  private:
    std::mutex mutex_;
    int pictures_ = 0;
    int lastLength_ = 0;
};

// Whole-event match, codes and both parameters.
bool contains(const std::vector<Event>& events, const Event& e) {
    return std::find(events.begin(), events.end(), e) != events.end();
}

// A normal login: its notifications in order, then at least ten pictures of the stream's size.
TEST(NetSourceFilterTest, LogsInReportsChannelsAndDeliversPictures) {
    CamsimProcess camsim({"--streamer", "cam,bitrate=800,audio=none"});
    NetSourceGraph g(camsim.port("cam"));
    g.settings_->SetResolution(352, 288);  // the stream's own size: no size change
    g.grabPictures(graph::subtype::kRGB32);
    ASSERT_EQ(g.graph_->Run(), com::S_OK);
    const auto events = g.eventsUntil(notify::kNoSignal);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], (Event{notify::kCameraName, 0, 0}));
    EXPECT_EQ(events[1], (Event{notify::kLoginSuccess, 0, 0}));
    // The bitrate held before login (1000, the state's default) is reported before the stream's
    // own 800.
    EXPECT_EQ(events[2], (Event{notify::kBitrateChanged, 1000, 0}));  // the stored bitrate first
    EXPECT_TRUE(contains(events, {notify::kBitrateChanged, 800, 0}));
    EXPECT_TRUE(contains(events, {notify::kNoSignal, 1, 0}));
    // Waits up to 100·50 ms = 5 s for ten pictures.
    for (int i = 0; i < 100 && g.pictures() < 10; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_GE(g.pictures(), 10);
    // RGB32 is 4 bytes a pixel: 352·288·4 = 405504 bytes.
    EXPECT_EQ(g.lastLength(), 352 * 288 * 4);
    char name[33] = {};
    g.settings_->GetCameraName(name);
    EXPECT_STREQ(name, "cam");
}

// Each way of failing gives exactly two events: its own code, then kStreamStopped with
// kFailResult.
TEST(NetSourceFilterTest, FailuresEndStreamingWithTheirCodeThenStreamStopped) {
    CamsimProcess camsim({"--streamer", "auth,refuse=AUTH", "--streamer", "full,refuse=OVMX",
                          "--streamer", "silent,silent-login=1"});
    struct Case {
        uint16_t port;
        int32_t code;
    };
    const Case cases[] = {
        {camsim.port("auth"), notify::kLoginRefusedAuth},
        {camsim.port("full"), notify::kLoginRefusedFull},
        {closedPort(), notify::kSocketError},
        {camsim.port("silent"), notify::kServerError},
    };
    for (const Case& c : cases) {
        NetSourceGraph g(c.port);
        g.grabPictures(graph::subtype::kRGB32);
        ASSERT_EQ(g.graph_->Run(), com::S_OK);
        const auto events = g.eventsUntil(notify::kStreamStopped);
        ASSERT_EQ(events.size(), 2u) << c.code;
        EXPECT_EQ(events[0], (Event{c.code, 0, 0}));
        EXPECT_EQ(events[1], (Event{notify::kStreamStopped, notify::kFailResult, 0}));
    }
}

TEST(NetSourceFilterTest, SettingsTheSessionRefusesEndStreamingVisibly) {
    // A host name of 64 characters or more is stored but no session takes it.
    NetSourceGraph g(closedPort());
    ASSERT_EQ(g.settings_->SetServer(std::string(70, 'h').c_str(), 1852, nullptr), com::S_OK);
    g.grabPictures(graph::subtype::kRGB32);
    ASSERT_EQ(g.graph_->Run(), com::S_OK);
    // The short timeout shows the refusal is reported at once rather than after a connection
    // attempt.
    const auto events = g.eventsUntil(notify::kStreamStopped, 3s);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (Event{notify::kSocketError, 0, 0}));
    EXPECT_EQ(events[1], (Event{notify::kStreamStopped, notify::kFailResult, 0}));
}

TEST(NetSourceFilterTest, SerialCallbackCannotBeClearedWithNull) {
    // Callers cut their own side instead; the filter keeps what it holds.
    NetSourceGraph g(closedPort());
    // The serial interface is reached through the same filter object.
    auto serial = g.source_.as<INetSourceSerial>();
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->SetSerialCallback(nullptr), com::E_INVALIDARG);
}

TEST(NetSourceFilterTest, SizeChangeIsReportedOnceAndEndsStreamingQuietly) {
    // The simulator's script changes the stream's width to 176 partway through.
    CamsimProcess camsim({"--streamer", "cam,audio=none,script=1:size=176"});
    NetSourceGraph g(camsim.port("cam"));
    g.settings_->SetResolution(352, 288);
    g.grabPictures(graph::subtype::kRGB32);
    ASSERT_EQ(g.graph_->Run(), com::S_OK);
    const auto events = g.eventsUntil(notify::kVideoSizeChanged);
    ASSERT_FALSE(events.empty());
    // The size is packed as width + height·65536: 176 + 144·65536 = 9437360.
    EXPECT_EQ(events.back(), (Event{notify::kVideoSizeChanged, 176 + 144 * 65536, 0}));
    // After the size change streaming ends without kFailResult and the change is not reported a
    // second time.
    const auto after = g.eventsUntil(notify::kStreamStopped, 1500ms);
    EXPECT_FALSE(contains(after, {notify::kStreamStopped, notify::kFailResult, 0}));
    EXPECT_FALSE(contains(after, {notify::kVideoSizeChanged, 176 + 144 * 65536, 0}));
    // The last grabbed picture still has the connected size.
    EXPECT_EQ(g.lastLength(), 352 * 288 * 4);  // no picture of the new size
}

TEST(NetSourceFilterTest, MotionOnChannelThreeStartsAndEnds) {
    // The script starts motion on channel 3 and later ends it.
    CamsimProcess camsim(
        {"--streamer", "cam,model=R24C,audio=none,script=1:motion=1@3;2:motion=0@3"});
    NetSourceGraph g(camsim.port("cam"));
    g.settings_->SetResolution(352, 288);
    g.grabPictures(graph::subtype::kRGB32);
    ASSERT_EQ(g.graph_->Run(), com::S_OK);
    const auto events = g.eventsUntil(notify::kMotionEnd);
    // Every channel's video-loss state once, on the first frame.
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_TRUE(contains(events, {notify::kNoSignal, channel, 0})) << channel;
    }
    // Motion start carries 224 as its first parameter and the channel as its second; motion end
    // carries 0 and the channel.
    auto start = std::find(events.begin(), events.end(), Event{notify::kMotionStart, 224, 3});
    auto end = std::find(events.begin(), events.end(), Event{notify::kMotionEnd, 0, 3});
    EXPECT_NE(start, events.end());
    EXPECT_NE(end, events.end());
    // Both were found, and the start came first.
    EXPECT_LT(start, end);
}

class PostedMessages final : public com::ComObject<com::MessageTarget> {
  public:
    // Records wparam of connection-test messages only; any other message is ignored.
    void postMessage(uint32_t message, intptr_t wparam, intptr_t) override {
        std::lock_guard lock(mutex_);
        if (message == notify::kConnectionTestMessage)
            codes_.push_back(static_cast<int32_t>(wparam));
    }
    std::optional<int32_t> wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                // Returns the first code without removing it, so later calls return the same one.
                if (!codes_.empty()) return codes_.front();
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

  private:
    std::mutex mutex_;
    std::vector<int32_t> codes_;
};

// Each server answer is posted as one connection-test code; a test that is never answered is ended
// by Pause.
TEST(NetSourceFilterTest, ConnectionTestPostsItsOutcome) {
    CamsimProcess camsim({"--streamer", "ok,model=R24C,codec=MPG2,width=720", "--streamer",
                          "auth,refuse=AUTH", "--streamer", "full,refuse=OVMX", "--streamer",
                          "silent,silent-login=1"});
    struct Case {
        uint16_t port;
        int32_t code;
    };
    const Case cases[] = {
        {camsim.port("ok"), notify::kTestLoggedIn},
        {camsim.port("auth"), notify::kLoginRefusedAuth},
        {camsim.port("full"), notify::kLoginRefusedFull},
        {closedPort(), notify::kSocketError},  // after one retry
    };
    for (const Case& c : cases) {
        NetSourceGraph g(c.port);
        auto target = com::makeObject<PostedMessages>();
        ASSERT_EQ(g.settings_->StartConnectionTest(target.get()), com::S_OK);
        EXPECT_EQ(target->wait(10s), c.code);
        // After a successful test the getters return what the login reported. GetResolution takes
        // height before width.
        if (c.code == notify::kTestLoggedIn) {
            char model[5] = {};
            auto status = g.source_.as<INetSourceStatus>();
            status->GetModel(model, sizeof model);
            EXPECT_STREQ(model, "R24C");
            int32_t height = 0, width = 0, codec = 0;
            g.settings_->GetResolution(&height, &width);
            g.settings_->GetVideoCodec(&codec);
            EXPECT_EQ(width, 720);
            EXPECT_EQ(height, 576);
            EXPECT_EQ(codec, 4);  // "MPG2"
        }
    }
    // A test that never gets an answer is stopped by Pause.
    NetSourceGraph g(camsim.port("silent"));
    auto target = com::makeObject<PostedMessages>();
    g.settings_->StartConnectionTest(target.get());
    // Gives the test time to start waiting on the silent server before the graph pauses.
    std::this_thread::sleep_for(200ms);
    g.grabPictures(graph::subtype::kRGB32);
    g.graph_->Pause();
    // Pause stops the running test, which then posts kTestStopped.
    EXPECT_EQ(target->wait(2s), notify::kTestStopped);
}

// A hundred Pause and Stop cycles against a live camera, each expected to succeed; every tenth
// cycle waits 100 ms between them.
TEST(NetSourceFilterTest, RepeatedPauseStopAgainstAStreamingCamera) {
    CamsimProcess camsim({"--streamer", "cam"});
    NetSourceGraph g(camsim.port("cam"));
    g.settings_->SetResolution(352, 288);
    g.grabPictures(graph::subtype::kYV12);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(g.graph_->Pause(), com::S_OK);
        if (i % 10 == 0) std::this_thread::sleep_for(100ms);  // sometimes long enough to log in
        ASSERT_EQ(g.graph_->Stop(), com::S_OK);
    }
}

}  // namespace
}  // namespace vtl::netsource
