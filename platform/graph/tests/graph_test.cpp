/*
 * Covers the graph layer: media type sizes, the memory allocator's blocking and decommit,
 * connection negotiation and its rollback on failure, filter naming and lookup, the Connect and
 * Render searches for transforms, running to completion, repeated run and stop, Stop's wait for
 * work in flight, renderer clock sync, the colour converter and the event queue. Each test builds
 * its own graph with createGraph, adds test sources and grabbers from the support header, joins
 * them with Connect, ConnectDirect or Render, then runs, waits on GetEvent and stops. StingySink,
 * SlowTransform and Reporter are small filters built here to reach paths the stock filters cannot.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/graph/base_filter.h"
#include "platform/graph/event_codes.h"
#include "platform/graph/memory_allocator.h"
#include "platform/graph/system_clock.h"
#include "platform/graph/tests/graph_test_support.h"
#include "platform/graph/transform_filter.h"

namespace vtl::graph::test {
namespace {

using com::S_OK;

// A heightSign of 0 leaves the format empty, so either orientation matches; a negative value asks
// for top-down and a positive one for bottom-up, which is why -1 comes back as a height of -48
// further down.
MediaType videoPattern(const Guid& subtype, int32_t heightSign = 0) {
    MediaType pattern;
    pattern.majorType = major::kVideo;
    pattern.subtype = subtype;
    if (heightSign != 0) {
        VideoInfo info;
        info.height = heightSign;
        pattern.format = info;
    }
    return pattern;
}

// A 64 by 48 raw picture; the default frame count of -1 is what the run and stop cycle test relies
// on for its endless branch.
TestSourceConfig rawSource(int64_t frames = -1) {
    TestSourceConfig c;
    c.width = 64;
    c.height = 48;
    c.frameCount = frames;
    c.clockMs = 1'700'000'000'000;
    return c;
}

TEST(MediaType, RawTypesCarryTheirBitCountAndSize) {
    struct Case {
        Guid subtype;
        int32_t height;
        uint16_t bits;
        uint32_t size;
        uint32_t compression;
    };
    // The size is width times the absolute height times bits over eight, for example YV12 gives
    // 720 × 576 × 12 / 8 = 622080; the negative RGB32 height stays negative while its size and
    // target rectangle use 576.
    const Case cases[] = {
        {subtype::kYV12, 576, 12, 720 * 576 * 3 / 2, fourcc("YV12")},
        {subtype::kYUY2, 576, 16, 720 * 576 * 2, fourcc("YUY2")},
        {subtype::kRGB32, -576, 32, 720 * 576 * 4, kCompressionRgb},
        {subtype::kRGB24, 576, 24, 720 * 576 * 3, kCompressionRgb},
        {subtype::kRGB565, 576, 16, 720 * 576 * 2, kCompressionBitfields},
    };
    for (const Case& c : cases) {
        const MediaType type = rawVideoType(c.subtype, 720, c.height);
        ASSERT_TRUE(type.video());
        EXPECT_EQ(type.video()->bitCount, c.bits) << type.describe();
        EXPECT_EQ(type.video()->imageSize, c.size) << type.describe();
        EXPECT_EQ(type.video()->compression, c.compression) << type.describe();
        EXPECT_EQ(type.video()->height, c.height);
        EXPECT_EQ(type.video()->target, (Rect{0, 0, 720, 576}));
    }
}

// The allocator has a single buffer, so a second GetBuffer must block until the first sample is
// released.
TEST(MemoryAllocator, RequestsWaitForAFreeBufferAndEndOnDecommit) {
    auto allocator = com::makeObject<MemoryAllocator>();
    AllocatorProperties granted;
    ASSERT_EQ(allocator->SetProperties({1, 100, 1, 0}, &granted), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<Sample> first;
    ASSERT_EQ(allocator->GetBuffer(first.put()), S_OK);
    first->SetActualDataLength(50);
    first->SetSyncPoint(true);

    std::atomic<int> got{0};
    std::thread waiter([&] {
        ComPtr<Sample> second;
        if (allocator->GetBuffer(second.put()) == S_OK) {
            // Encodes what the waiter saw in one number: a buffer that kept its old state would
            // give 1 + 50 + 1000 = 1051, while a cleared one gives exactly 1.
            got = 1 + second->GetActualDataLength() + (second->IsSyncPoint() ? 1000 : 0);
        }
    });
    // Gives the waiter time to reach GetBuffer and block before anything is released.
    usleep(30000);
    EXPECT_EQ(got.load(), 0) << "the only buffer is still held";
    // Dropping the last reference returns the buffer to the allocator, which wakes the waiter.
    first.reset();
    waiter.join();
    EXPECT_EQ(got.load(), 1) << "the returned buffer comes back cleared";

    // Holding the only buffer again makes the next request block, so Decommit has to be what ends
    // it, with E_NOT_COMMITTED.
    ComPtr<Sample> held;
    ASSERT_EQ(allocator->GetBuffer(held.put()), S_OK);
    Result ended = S_OK;
    std::thread blocked([&] {
        ComPtr<Sample> none;
        ended = allocator->GetBuffer(none.put());
    });
    usleep(20000);
    allocator->Decommit();
    blocked.join();
    EXPECT_EQ(ended, E_NOT_COMMITTED);
}

// A sink whose allocator grants less than asked, as a cramped device would.
class StingySink final : public BaseFilter {
  public:
    StingySink() : BaseFilter("{6B2C0002-0000-4000-8000-000000000001}"_guid, "stingy") {
        addPin(std::make_unique<In>(this));
    }

  private:
    // Forwards everything to a real MemoryAllocator but caps bufferSize at 1000 bytes, which is
    // smaller than any 64 by 48 picture (YV12 alone needs 4608), so the sizes can never be agreed.
    class Capped final : public com::ComObject<Allocator> {
      public:
        Result SetProperties(const AllocatorProperties& wanted,
                             AllocatorProperties* actual) override {
            AllocatorProperties capped = wanted;
            capped.bufferSize = std::min(wanted.bufferSize, 1000);
            return inner_->SetProperties(capped, actual);
        }
        Result GetProperties(AllocatorProperties* p) override { return inner_->GetProperties(p); }
        Result Commit() override { return inner_->Commit(); }
        Result Decommit() override { return inner_->Decommit(); }
        Result GetBuffer(Sample** s) override { return inner_->GetBuffer(s); }

      private:
        ComPtr<MemoryAllocator> inner_ = com::makeObject<MemoryAllocator>();
    };
    class In final : public InputPin {
      public:
        explicit In(BaseFilter* f) : InputPin(f, "In") {}
        Result CheckMediaType(const MediaType&) override { return S_OK; }
        Result GetAllocator(Allocator** out) override {
            // The pin offers the capped allocator to the upstream pin during connection.
            return com::giveOut<Allocator>(capped_.get(), out);
        }
        Result OnReceive(Sample*) override { return S_OK; }

      private:
        ComPtr<Capped> capped_ = com::makeObject<Capped>();
    };
};

// A failed size agreement must roll back the connection so that neither pin is left half
// connected.
TEST(Connection, FewerBytesThanAskedFailsAndLeavesBothPinsFree) {
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> source = addTestSource(graph.get(), rawSource());
    ComPtr<Filter> sink = com::makeObject<StingySink>();
    ASSERT_EQ(graph->AddFilter(sink.get(), "sink"), S_OK);
    EXPECT_EQ(
        graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(sink.get(), 0).get(), nullptr),
        E_SIZE_NOT_AGREED);
    EXPECT_FALSE(connected(pinOf(source.get(), 0).get()));
    EXPECT_FALSE(connected(pinOf(sink.get(), 0).get()));
}

TEST(Connection, NegotiatesTheTypeTheReceiverAsksFor) {
    struct Case {
        Guid subtype;
        int32_t heightSign;  // 0: either
        int32_t expectedHeight;
    };
    // The height sign in the pattern picks the orientation: -1 turns the source's bottom-up RGB
    // offer into -48, and 0 accepts whatever the source proposes.
    const Case cases[] = {
        {subtype::kRGB32, -1, -48},  // top-down: the source's RGB offer turned over
        {subtype::kRGB24, 1, 48},
        {subtype::kUYVY, 0, 48},
        {subtype::kYV12, 0, 48},
    };
    for (const Case& c : cases) {
        ComPtr<Graph> graph = createGraph();
        ComPtr<Filter> source = addTestSource(graph.get(), rawSource());
        ComPtr<Filter> grabber = addGrabber(graph.get(), videoPattern(c.subtype, c.heightSign));
        ASSERT_EQ(graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get(),
                                       nullptr),
                  S_OK)
            << c.subtype.toString();
        MediaType type;
        // Reads back the type that was actually agreed, not the pattern that was asked for.
        grabber.as<SampleGrabber>()->GetConnectedType(&type);
        EXPECT_EQ(type.subtype, c.subtype);
        EXPECT_EQ(type.video()->height, c.expectedHeight) << type.describe();
        // Connections change only while stopped.
        ASSERT_EQ(graph->Pause(), S_OK);
        // Disconnecting while paused is refused, and the connection stays until the graph stops.
        EXPECT_EQ(graph->Disconnect(pinOf(source.get(), 0).get()), E_NOT_STOPPED);
        ASSERT_EQ(graph->Stop(), S_OK);
        EXPECT_EQ(graph->Disconnect(pinOf(source.get(), 0).get()), S_OK);
        EXPECT_FALSE(connected(pinOf(grabber.get(), 0).get()));
    }
}

TEST(Graph, NamesAreUniqueAndFiltersAreFoundByNameAndClass) {
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> a = createFilter(kNullRendererClsid);
    ComPtr<Filter> b = createFilter(kNullRendererClsid);
    EXPECT_EQ(graph->AddFilter(a.get(), "Null Renderer"), S_OK);
    // A duplicate name is not an error: the filter is added under a numbered suffix and the call
    // returns S_FALSE.
    EXPECT_EQ(graph->AddFilter(b.get(), "Null Renderer"), com::S_FALSE);
    EXPECT_EQ(b->Name(), "Null Renderer 0001");
    ComPtr<Filter> found;
    ASSERT_EQ(graph->FindFilterByName("Null Renderer 0001", found.put()), S_OK);
    EXPECT_EQ(found.get(), b.get());
    // With two filters of the same class, the lookup returns the one added first.
    ASSERT_EQ(graph->FindFilterByClass(kNullRendererClsid, found.put()), S_OK);
    EXPECT_EQ(found.get(), a.get());
    EXPECT_EQ(graph->FindFilterByClass(kVideoDecoderClsid, found.put()), com::E_FAIL);
    EXPECT_EQ(graph->RemoveFilter(a.get()), S_OK);
    // A second removal finds nothing and reports E_NOT_IN_GRAPH, and only b is left.
    EXPECT_EQ(graph->RemoveFilter(a.get()), E_NOT_IN_GRAPH);
    EXPECT_EQ(graph->FilterCount(), 1);
}

TEST(Graph, ConnectUsesATransformAlreadyInTheGraph) {
    ComPtr<Graph> graph = createGraph();
    TestSourceConfig config = rawSource();
    ComPtr<Filter> source = addTestSource(graph.get(), config);
    ComPtr<Filter> grabber = addGrabber(graph.get(), videoPattern(subtype::kRGB32, -1));
    ComPtr<Filter> converter = createFilter(kColourConverterClsid);
    ASSERT_EQ(graph->AddFilter(converter.get(), kColourConverterName), S_OK);
    // The source offers RGB32 itself: refuse it, so only a conversion fits.
    ASSERT_EQ(graph->Disconnect(pinOf(source.get(), 0).get()), com::S_FALSE);
    MediaType yv12Only = videoPattern(subtype::kYV12);
    ASSERT_EQ(graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(converter.get(), 0).get(),
                                   &yv12Only),
              S_OK);
    // Pin 1 is the converter's output; Connect must join it to the grabber without adding another
    // filter, which the count of 3 checks.
    ASSERT_EQ(graph->Connect(pinOf(converter.get(), 1).get(), pinOf(grabber.get(), 0).get()), S_OK);
    EXPECT_EQ(graph->FilterCount(), 3);
}

TEST(Graph, ConnectFailsCleanlyWhenNoRegisteredTransformFits) {
    // The decoder is tried (it takes MPEG-4) but offers nothing the sink
    // takes, so it must leave the graph again.
    ComPtr<Graph> graph = createGraph();
    TestSourceConfig config = rawSource();
    config.fourcc = fourcc("MP4S");
    ComPtr<Filter> source = addTestSource(graph.get(), config);
    // No registered filter produces this subtype, so every candidate Connect tries must fail.
    ComPtr<Filter> grabber =
        addGrabber(graph.get(), videoPattern(Guid::fromFourcc(fourcc("YVU9"))));
    EXPECT_EQ(graph->Connect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get()),
              E_CANNOT_CONNECT);
    // Only the source and the grabber remain, because the decoder that was tried is removed again.
    EXPECT_EQ(graph->FilterCount(), 2) << "a candidate that did not fit is taken out again";
    EXPECT_FALSE(connected(pinOf(source.get(), 0).get()));
}

TEST(Graph, RenderCompletesTheChainWithMembersFirst) {
    ComPtr<Graph> graph = createGraph();
    TestSourceConfig config = rawSource(5);
    config.fourcc = fourcc("MJPG");
    ComPtr<Filter> source = addTestSource(graph.get(), config);
    ComPtr<Filter> decoder = createFilter(kVideoDecoderClsid);
    std::atomic<int> frames{0};
    // The sink is met first but takes only pictures, so the chain must go
    // through the decoder.
    ComPtr<Filter> sink = addGrabber(graph.get(), videoPattern(subtype::kRGB24),
                                     [&](const GrabbedSample&) { ++frames; });
    ASSERT_EQ(graph->AddFilter(decoder.get(), kVideoDecoderName), S_OK);
    // Render has to use the decoder already in the graph rather than bring in a new filter, which
    // the count of 3 confirms.
    ASSERT_EQ(graph->Render(pinOf(source.get(), 0).get()), S_OK);
    EXPECT_TRUE(connected(pinOf(decoder.get(), 0).get()));
    EXPECT_TRUE(connected(pinOf(sink.get(), 0).get()));
    EXPECT_EQ(graph->FilterCount(), 3);

    ASSERT_EQ(graph->Run(), S_OK);
    GraphEvent event;
    ASSERT_EQ(graph->GetEvent(&event, 5000), S_OK);
    EXPECT_EQ(event.code(), event::kComplete);
    // Five source frames must reach the grabber's callback as five decoded pictures.
    EXPECT_EQ(frames.load(), 5);
    graph->Stop();
}

TEST(Graph, RunsToTheEndAndReportsCompleteOnce) {
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> source = addTestSource(graph.get(), rawSource(10));
    std::atomic<int> frames{0};
    ComPtr<Filter> grabber =
        addGrabber(graph.get(), videoPattern(subtype::kYUY2), [&](const GrabbedSample& s) {
            EXPECT_EQ(s.length, 64 * 48 * 2);
            ++frames;
        });
    ASSERT_EQ(graph->Connect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get()), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    GraphEvent event;
    ASSERT_EQ(graph->GetEvent(&event, 5000), S_OK);
    EXPECT_EQ(event.code(), event::kComplete);
    EXPECT_EQ(frames.load(), 10);
    // A second wait finds no further event, so completion is reported once; the graph itself stays
    // Running until Stop.
    EXPECT_EQ(graph->GetEvent(&event, 50), com::E_ABORT);
    FilterState state;
    ASSERT_EQ(graph->GetState(100, &state), S_OK);
    EXPECT_EQ(state, FilterState::Running);
    EXPECT_EQ(graph->Stop(), S_OK);
}

TEST(Graph, TwoHundredRunStopCyclesLeaveNoThreadBehind) {
    ComPtr<Graph> graph = createGraph();
    // Branch 1: endless unstamped pictures through the converter.
    ComPtr<Filter> source = addTestSource(graph.get(), [] {
        TestSourceConfig c = rawSource();
        c.timestamps = false;
        return c;
    }());
    // Each cycle waits until this counter rises, so every run has really streamed before it is
    // stopped.
    std::atomic<int64_t> grabbed{0};
    ComPtr<Filter> converter = createFilter(kColourConverterClsid);
    ASSERT_EQ(graph->AddFilter(converter.get(), kColourConverterName), S_OK);
    ComPtr<Filter> grabber = addGrabber(graph.get(), videoPattern(subtype::kRGB565),
                                        [&](const GrabbedSample&) { ++grabbed; });
    MediaType yuy2 = videoPattern(subtype::kYUY2);
    ASSERT_EQ(
        graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(converter.get(), 0).get(), &yuy2),
        S_OK);
    ASSERT_EQ(graph->ConnectDirect(pinOf(converter.get(), 1).get(), pinOf(grabber.get(), 0).get(),
                                   nullptr),
              S_OK);
    // Branch 2: one picture a second into a renderer that waits for it, so
    // Stop has to end a renderer's wait and a source blocked behind it.
    ComPtr<Filter> slow = addTestSource(
        graph.get(),
        [] {
            TestSourceConfig c = rawSource();
            c.fps = 1;
            return c;
        }(),
        "slow source");
    ComPtr<Filter> sink = createFilter(kNullRendererClsid);
    ASSERT_EQ(graph->AddFilter(sink.get(), kNullRendererName), S_OK);
    ASSERT_EQ(graph->Connect(pinOf(slow.get(), 0).get(), pinOf(sink.get(), 0).get()), S_OK);

    // Counted after all connections are made and before the first run, so only threads started by
    // running count against the total.
    const int threadsBefore = threadCount();
    for (int cycle = 0; cycle < 200; ++cycle) {
        const int64_t before = grabbed.load();
        ASSERT_EQ(graph->Run(), S_OK) << "cycle " << cycle;
        ASSERT_TRUE(eventually([&] { return grabbed.load() > before; })) << "cycle " << cycle;
        ASSERT_EQ(graph->Stop(), S_OK) << "cycle " << cycle;
    }
    EXPECT_EQ(threadCount(), threadsBefore);
    EXPECT_GE(grabbed.load(), 200);
}

// A transform whose work outlasts the Stop that comes in meanwhile, and
// whose OnStop frees what that work uses (as the decoder frees its codec).
class SlowTransform final : public TransformFilter {
  public:
    // A pass-through transform whose output type is its input type.
    SlowTransform() : TransformFilter("{6B2C0002-0000-4000-8000-000000000003}"_guid, "slow") {}
    std::atomic<bool> entered{false};
    std::atomic<bool> usedAfterStop{false};

  protected:
    Result CheckInputType(const MediaType&) override { return S_OK; }
    Result CheckTransform(const MediaType& in, const MediaType& out) override {
        return in == out ? S_OK : E_TYPE_NOT_ACCEPTED;
    }
    Result GetOutputType(int index, const MediaType& in, MediaType* out) override {
        // Returning S_FALSE for any index past 0 ends the enumeration after one type.
        if (index > 0) return com::S_FALSE;
        *out = in;
        return S_OK;
    }
    Result DecideBufferSize(const AllocatorProperties&, AllocatorProperties* wanted) override {
        wanted->buffers = 1;
        // One buffer of 64 × 48 × 4 = 12288 bytes, enough for the largest raw picture rawSource
        // produces.
        wanted->bufferSize = 64 * 48 * 4;
        return S_OK;
    }
    Result Transform(Sample*, Sample* out) override {
        entered = true;
        // Sleeps 100 ms inside Transform so that a Stop issued meanwhile overlaps the work; if
        // OnStop runs first, the flag below records the use after it.
        usleep(100000);
        if (!resourceAlive_) usedAfterStop = true;
        out->SetActualDataLength(0);
        return S_OK;
    }
    void OnStop() override { resourceAlive_ = false; }
    // The resource counts as alive only from OnPause to OnStop.
    Result OnPause(FilterState) override {
        resourceAlive_ = true;
        return S_OK;
    }

  private:
    std::atomic<bool> resourceAlive_{false};
};

TEST(Filter, StopWaitsForTheCallInsideBeforeFreeingWhatItUses) {
    ComPtr<Graph> graph = createGraph();
    ComPtr<Filter> source = addTestSource(graph.get(), rawSource());
    auto slow = com::makeObject<SlowTransform>();
    ComPtr<Filter> sink = createFilter(kNullRendererClsid);
    graph->AddFilter(slow.get(), "slow");
    graph->AddFilter(sink.get(), "sink");
    ASSERT_EQ(
        graph->ConnectDirect(pinOf(source.get(), 0).get(), pinOf(slow.get(), 0).get(), nullptr),
        S_OK);
    ASSERT_EQ(graph->ConnectDirect(pinOf(slow.get(), 1).get(), pinOf(sink.get(), 0).get(), nullptr),
              S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    // Stop is issued only once a sample is known to be inside Transform.
    ASSERT_TRUE(eventually([&] { return slow->entered.load(); }));
    ASSERT_EQ(graph->Stop(), S_OK);
    // Passes only if Stop lets the running Transform finish before OnStop frees its resource.
    EXPECT_FALSE(slow->usedAfterStop.load());
}

TEST(Renderer, StampedSamplesWaitForTheirTimeUnstampedShowAtOnce) {
    for (const bool stamped : {true, false}) {
        ComPtr<Graph> graph = createGraph();
        TestSourceConfig c = rawSource();
        c.timestamps = stamped;
        ComPtr<Filter> source = addTestSource(graph.get(), c);
        std::atomic<int> shown{0};
        ComPtr<Filter> grabber = addGrabber(graph.get(), videoPattern(subtype::kRGB32),
                                            [&](const GrabbedSample&) { ++shown; });
        // Makes the grabber wait for each sample's time on the clock, as a renderer does.
        grabber.as<SampleGrabber>()->SetSyncToClock(true);
        ASSERT_EQ(graph->Connect(pinOf(source.get(), 0).get(), pinOf(grabber.get(), 0).get()),
                  S_OK);
        // The manual clock moves only when advanced, so every step in time is under the test's
        // control.
        auto clock = com::makeObject<ManualReferenceClock>();
        ASSERT_EQ(graph->SetSyncSource(clock.get()), S_OK);

        ASSERT_EQ(graph->Pause(), S_OK);
        usleep(50000);
        if (stamped) {
            EXPECT_EQ(shown.load(), 0) << "paused: stamped samples wait";
            ASSERT_EQ(graph->Run(), S_OK);
            usleep(50000);
            EXPECT_EQ(shown.load(), 0) << "the clock has not reached stream time 0";
            clock->advance(10 * kUnitsPerMs);  // the graph's lead before stream time 0
            // Advancing by the graph's 10 ms lead brings the clock to stream time 0, which
            // releases the first sample.
            ASSERT_TRUE(eventually([&] { return shown.load() == 1; }));
            clock->advance(kUnitsPerSecond / 25);  // one frame
            ASSERT_TRUE(eventually([&] { return shown.load() == 2; }));
            usleep(50000);
            // Without further advances the clock stays put, so no third picture may appear.
            EXPECT_EQ(shown.load(), 2);
        } else {
            // Unstamped samples do not wait for the clock, so many are shown even though it never
            // advances.
            EXPECT_TRUE(eventually([&] { return shown.load() > 10; })) << "shown on arrival";
        }
        EXPECT_EQ(graph->Stop(), S_OK);
    }
}

TEST(ColourConverter, MatchesTheDirectPictureEitherWayUp) {
    // The same picture three ways: converted from YV12 top-down, converted
    // bottom-up, and produced as RGB32 by the source itself.
    auto grab = [](bool throughConverter, int32_t heightSign) {
        ComPtr<Graph> graph = createGraph();
        ComPtr<Filter> source = addTestSource(graph.get(), rawSource(1));
        std::vector<uint8_t> picture;
        ComPtr<Filter> grabber =
            addGrabber(graph.get(), videoPattern(subtype::kRGB32, heightSign),
                       [&](const GrabbedSample& s) { picture.assign(s.data, s.data + s.length); });
        if (throughConverter) {
            ComPtr<Filter> converter = createFilter(kColourConverterClsid);
            graph->AddFilter(converter.get(), kColourConverterName);
            MediaType yv12 = videoPattern(subtype::kYV12);
            EXPECT_EQ(graph->ConnectDirect(pinOf(source.get(), 0).get(),
                                           pinOf(converter.get(), 0).get(), &yv12),
                      S_OK);
            EXPECT_EQ(graph->ConnectDirect(pinOf(converter.get(), 1).get(),
                                           pinOf(grabber.get(), 0).get(), nullptr),
                      S_OK);
        } else {
            EXPECT_EQ(graph->ConnectDirect(pinOf(source.get(), 0).get(),
                                           pinOf(grabber.get(), 0).get(), nullptr),
                      S_OK);
        }
        graph->Run();
        GraphEvent event;
        EXPECT_EQ(graph->GetEvent(&event, 5000), S_OK);
        graph->Stop();
        return picture;
    };
    // The direct RGB32 picture from the source is the reference for both converted versions.
    const auto direct = grab(false, -1);
    const auto topDown = grab(true, -1);
    const auto bottomUp = grab(true, 1);
    // Each picture must be 64 × 48 × 4 = 12288 bytes.
    ASSERT_EQ(direct.size(), size_t{64 * 48 * 4});
    ASSERT_EQ(topDown.size(), direct.size());
    ASSERT_EQ(bottomUp.size(), direct.size());
    constexpr size_t kRow = 64 * 4;
    size_t differing = 0;
    for (size_t y = 0; y < 48; ++y) {
        for (size_t x = 0; x < 64; ++x) {
            for (size_t c = 0; c < 3; ++c) {  // the fourth byte is unused
                const size_t at = y * kRow + x * 4 + c;
                differing += topDown[at] != direct[at];
                // The bottom-up picture holds the same rows in reverse: row y of the top-down
                // picture is row 47 - y of the bottom-up one, so row 0 pairs with row 47.
                EXPECT_EQ(bottomUp[(47 - y) * kRow + x * 4 + c], topDown[at]) << "row " << y;
            }
        }
    }
    // The converter must match the source's own RGB32 exactly in every colour byte, with no
    // tolerance.
    EXPECT_EQ(differing, 0u);
}

// A filter whose threads report to the graph, as sources do from their
// streaming and receive threads.
class Reporter final : public BaseFilter {
  public:
    // Makes BaseFilter's protected notify and notifyWithData callable from the tests.
    Reporter() : BaseFilter("{6B2C0002-0000-4000-8000-000000000002}"_guid, "reporter") {}
    using BaseFilter::notify;
    using BaseFilter::notifyWithData;
};

TEST(EventQueue, NotificationsFromManyThreadsArriveOnTheHostThreadInOrderOnce) {
    ComPtr<Graph> graph = createGraph();
    auto reporter = com::makeObject<Reporter>();
    ASSERT_EQ(graph->AddFilter(reporter.get(), "reporter"), S_OK);
    auto poster = std::make_shared<com::ManualPoster>();
    const auto hostThread = std::this_thread::get_id();
    std::map<intptr_t, std::vector<intptr_t>> byThread;
    int messages = 0;
    bool wrongThread = false;
    auto window =
        com::makeObject<HostWindow>(poster, [&](uint32_t message, intptr_t, intptr_t lparam) {
            EXPECT_EQ(message, 1025u);
            EXPECT_EQ(lparam, 7);
            ++messages;
            wrongThread |= std::this_thread::get_id() != hostThread;
            GraphEvent event;
            while (graph->GetEvent(&event, 0) == S_OK)
                byThread[event.p2()].push_back(event.p1());
        });
    // The window receives message 1025 with lparam 7 for every queued event, which the handler
    // checks.
    ASSERT_EQ(graph->SetNotifyTarget(window.get(), 1025, 7), S_OK);

    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                reporter->notify(32771, i, t);
        });
    }
    for (auto& th : threads)
        th.join();
    // Delivers posted messages on this thread until none are left, which is the host thread the
    // handler compares against.
    while (poster->runPending() > 0) {
    }
    EXPECT_FALSE(wrongThread);
    // One message per notification: 4 × 250 = 1000.
    EXPECT_EQ(messages, kThreads * kEach);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread's events arrive once each and in the order it sent them.
        ASSERT_EQ(byThread[t].size(), size_t{kEach});
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(byThread[t][i], i);
    }

    // Discard-all drops what is queued; after unregistering nothing is posted.
    for (int i = 0; i < 5; ++i)
        reporter->notify(32772, 0, 1);
    // Clears the five queued events before their messages are delivered.
    ASSERT_EQ(graph->DiscardEvents(), S_OK);
    ASSERT_EQ(graph->SetNotifyTarget(nullptr, 0, 0), S_OK);
    byThread.clear();
    poster->runPending();  // the messages already posted find nothing
    EXPECT_TRUE(byThread.empty()) << "discarded entries never reach the host";
    reporter->notify(32773, 0, 1);
    // After unregistering, notify still queues the event but posts no message, so it is found only
    // by polling.
    EXPECT_EQ(poster->runPending(), 0) << "no message after unregistering";
    GraphEvent event;
    ASSERT_EQ(graph->GetEvent(&event, 0), S_OK);
    EXPECT_EQ(event.code(), 32773);
    // The queue is empty again, so a zero-wait GetEvent reports E_ABORT.
    EXPECT_EQ(graph->GetEvent(&event, 0), com::E_ABORT);
}

TEST(EventQueue, AnEntryOwnsACopyOfItsData) {
    ComPtr<Graph> graph = createGraph();
    auto reporter = com::makeObject<Reporter>();
    graph->AddFilter(reporter.get(), "reporter");
    uint8_t window[21];
    for (int i = 0; i < 21; ++i)
        window[i] = uint8_t(i);
    // The event stores its own copy of the 21 bytes, and p1 then points at that copy.
    reporter->notifyWithData(32786, window, sizeof window, 0);
    // Overwriting the source buffer must not change what the event holds.
    std::fill(std::begin(window), std::end(window), 0xEE);  // the filter moves on
    GraphEvent event;
    ASSERT_EQ(graph->GetEvent(&event, 0), S_OK);
    const auto* copy = reinterpret_cast<const uint8_t*>(event.p1());
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(copy[i], i);
    // Leaving the graph does not make a late report unsafe.
    graph->RemoveFilter(reporter.get());
    graph.reset();
    // Once the graph is gone, notify returns S_FALSE instead of reaching a freed graph.
    EXPECT_EQ(reporter->notify(3, 0, 0), com::S_FALSE);
}

}  // namespace
}  // namespace vtl::graph::test
