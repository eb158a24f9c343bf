#pragma once
// Small pieces the graph tests share: creating registered filters, finding
// pins, a host "window" whose messages run on the test thread, and a count
// of the process's threads.

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>

#include "platform/com/host_thread.h"
#include "platform/com/registry.h"
#include "platform/graph/graph.h"
#include "platform/graph/stock_filters.h"

namespace vtl::graph::test {

inline ComPtr<Filter> createFilter(const Guid& clsid) {
    ComPtr<Filter> filter;
    const Result r = com::Registry::instance().create(clsid, &filter);
    EXPECT_EQ(r, com::S_OK) << com::resultText(r) << " creating " << clsid.toString();
    return filter;
}

inline ComPtr<Pin> pinOf(Filter* filter, int index) {
    ComPtr<Pin> pin;
    filter->GetPin(index, pin.put());
    return pin;
}

inline bool connected(Pin* pin) {
    ComPtr<Pin> peer;
    return pin->ConnectedTo(peer.put()) == com::S_OK;
}

inline ComPtr<Filter> addTestSource(Graph* graph, const TestSourceConfig& config,
                                    const std::string& name = "source") {
    ComPtr<Filter> source = createFilter(kTestSourceClsid);
    EXPECT_EQ(source.as<TestSource>()->SetConfig(config), com::S_OK);
    EXPECT_EQ(graph->AddFilter(source.get(), name), com::S_OK);
    return source;
}

inline ComPtr<Filter> addGrabber(Graph* graph, const MediaType& pattern,
                                 std::function<void(const GrabbedSample&)> callback = {},
                                 const std::string& name = "grabber") {
    ComPtr<Filter> grabber = createFilter(kSampleGrabberClsid);
    auto control = grabber.as<SampleGrabber>();
    EXPECT_EQ(control->SetAcceptedType(pattern), com::S_OK);
    if (callback) control->SetCallback(std::move(callback));
    EXPECT_EQ(graph->AddFilter(grabber.get(), name), com::S_OK);
    return grabber;
}

// A window of the host: every posted message is run on the thread that
// drains the poster.
class HostWindow final : public com::ComObject<com::MessageTarget> {
  public:
    using Handler = std::function<void(uint32_t, intptr_t, intptr_t)>;
    HostWindow(std::shared_ptr<com::ManualPoster> poster, Handler handler)
        : poster_(std::move(poster)), handler_(std::move(handler)) {}
    void postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) override {
        poster_->post([h = handler_, message, wparam, lparam] { h(message, wparam, lparam); });
    }

  private:
    std::shared_ptr<com::ManualPoster> poster_;
    Handler handler_;
};

inline int threadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Waits (polling) up to `timeoutMs` for `done`.
template <class Done>
bool eventually(Done done, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

}  // namespace vtl::graph::test
