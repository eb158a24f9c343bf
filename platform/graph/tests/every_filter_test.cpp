// Every registered filter, whichever module it comes from, through every
// state and through connect and disconnect. Filters of other modules may
// reach for the network when they run (their default addresses are LAN
// addresses), so the test first moves into its own network namespace with
// only a loopback device; where the system does not allow that, those
// filters are only created, connected and disconnected, never run.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <filesystem>

#include "platform/graph/categories.h"
#include "platform/graph/file_sink_filter.h"
#include "platform/graph/tests/graph_test_support.h"

namespace vtl::graph::test {
namespace {

bool gIsolated = false;

// A filter that writes a file gets a new one for every run: it never
// writes over an existing file.
void nameOutputFile(Filter* filter) {
    ComPtr<FileSinkFilter> sink;
    if (filter->QueryInterface(FileSinkFilter::kIid, reinterpret_cast<void**>(sink.put())) !=
        com::S_OK)
        return;
    const char* dir = std::getenv("VANTREL_TEST_SCRATCH");
    const std::string path = std::string(dir ? dir : "/tmp") + "/every-filter-output.avi";
    std::filesystem::remove(path);
    EXPECT_EQ(sink->SetFileName(path.c_str()), com::S_OK);
}

void cycleStates(Graph* graph, Filter* filter, bool withData) {
    nameOutputFile(filter);
    const FilterState steps[] = {FilterState::Paused, FilterState::Running, FilterState::Paused,
                                 FilterState::Stopped};
    for (FilterState step : steps) {
        const Result r = step == FilterState::Paused    ? graph->Pause()
                         : step == FilterState::Running ? graph->Run()
                                                        : graph->Stop();
        EXPECT_TRUE(com::succeeded(r)) << com::resultText(r);
        FilterState state;
        EXPECT_TRUE(com::succeeded(filter->GetState(100, &state)));
        EXPECT_EQ(state, step);
        if (withData && step == FilterState::Running) usleep(50000);
    }
}

std::vector<TestSourceConfig> feeds() {
    std::vector<TestSourceConfig> list;
    for (const uint32_t code :
         {0u, fourcc("MP4S"), fourcc("MJPG"), fourcc("MPG2"), fourcc("H263")}) {
        TestSourceConfig c;
        c.width = 176;
        c.height = 144;
        c.fourcc = code;
        list.push_back(c);
    }
    return list;
}

TEST(EveryFilter, GoesThroughEveryStateAndConnectsAndDisconnects) {
    // Graph filters, and the sound capture devices and audio compressors that
    // controls add by name.
    auto classes = com::Registry::instance().classesInCategory(kCategoryFilters);
    for (const Guid& category : {kCategoryAudioInputDevices, kCategoryAudioCompressors}) {
        for (auto& c : com::Registry::instance().classesInCategory(category)) {
            if (std::none_of(classes.begin(), classes.end(),
                             [&](const auto& known) { return known.clsid == c.clsid; }))
                classes.push_back(std::move(c));
        }
    }
    ASSERT_GE(classes.size(), 5u) << com::Registry::instance().describe();
    for (const auto& c : classes) {
        SCOPED_TRACE(c.name + " from " + c.moduleName);
        const bool mayRun = gIsolated || c.moduleName == "VtlStockFilters";
        ComPtr<Graph> graph = createGraph();
        ComPtr<Filter> filter = createFilter(c.clsid);
        ASSERT_TRUE(filter);
        Guid clsid;
        ASSERT_EQ(filter->GetClassID(&clsid), com::S_OK);
        EXPECT_EQ(clsid, c.clsid);
        ASSERT_EQ(graph->AddFilter(filter.get(), c.name), com::S_OK);
        if (mayRun) cycleStates(graph.get(), filter.get(), false);

        // Feed every input from a test source in the first format it takes,
        // and end every output in a null renderer.
        std::vector<ComPtr<Filter>> helpers;
        // Audio transforms take nothing the video test source sends; their
        // outputs have no type to offer while the input is unconnected.
        bool unfedInput = false;
        for (int i = 0; i < filter->PinCount(); ++i) {
            ComPtr<Pin> pin = pinOf(filter.get(), i);
            if (pin->Direction() != PinDirection::Input) continue;
            bool fed = false;
            for (const auto& feed : feeds()) {
                // One source an input: a filter may have more than one.
                ComPtr<Filter> source =
                    addTestSource(graph.get(), feed, "source " + std::to_string(i));
                if (graph->ConnectDirect(pinOf(source.get(), 0).get(), pin.get(), nullptr) ==
                    com::S_OK) {
                    helpers.push_back(source);
                    fed = true;
                    break;
                }
                graph->RemoveFilter(source.get());
            }
            unfedInput = unfedInput || !fed;
        }
        for (int i = 0; i < filter->PinCount(); ++i) {
            ComPtr<Pin> pin = pinOf(filter.get(), i);
            if (pin->Direction() != PinDirection::Output) continue;
            ComPtr<Filter> sink = createFilter(kNullRendererClsid);
            graph->AddFilter(sink.get(), "sink");
            const Result connectedOut =
                graph->ConnectDirect(pin.get(), pinOf(sink.get(), 0).get(), nullptr);
            if (unfedInput && com::failed(connectedOut)) {
                graph->RemoveFilter(sink.get());
                continue;
            }
            EXPECT_EQ(connectedOut, com::S_OK) << "output \"" << pin->Name() << "\"";
            helpers.push_back(sink);
        }
        if (mayRun) cycleStates(graph.get(), filter.get(), true);

        for (int i = 0; i < filter->PinCount(); ++i) {
            ComPtr<Pin> pin = pinOf(filter.get(), i);
            graph->Disconnect(pin.get());
            EXPECT_FALSE(connected(pin.get())) << "pin \"" << pin->Name() << "\"";
        }
        for (auto& helper : helpers)
            EXPECT_EQ(graph->RemoveFilter(helper.get()), com::S_OK);
        EXPECT_EQ(graph->RemoveFilter(filter.get()), com::S_OK);
        EXPECT_EQ(graph->FilterCount(), 0);
    }
}

}  // namespace
}  // namespace vtl::graph::test

int main(int argc, char** argv) {
    // Before any thread exists: a private network with nothing but loopback.
    vtl::graph::test::gIsolated = unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (!vtl::graph::test::gIsolated) {
        std::fprintf(stderr, "no private network namespace: other modules' filters are not run\n");
    }
    return RUN_ALL_TESTS();
}
