#pragma once
// A test bench for one filter: samples pushed into its input pins from the
// test thread, samples pulled from its output pins, its notifications, and a
// clock that moves only when the test says so.
//
//   FilterHarness h(filter);
//   h.feed("In", pcmType);  h.capture("Output");
//   h.run();
//   h.push("In", bytes, 0);  auto out = h.pull("Output");

#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/graph/graph.h"
#include "platform/graph/system_clock.h"

namespace vtl::graph::testing {

struct CapturedSample {
    std::vector<uint8_t> data;
    bool hasTime = false;
    ReferenceTime start = 0, end = 0;
    bool syncPoint = false;
    bool discontinuity = false;
};

class FilterHarness {
  public:
    explicit FilterHarness(ComPtr<Filter> filter);
    ~FilterHarness();

    Graph* graph() const { return graph_.get(); }
    Filter* filter() const { return filter_.get(); }
    ManualReferenceClock* clock() const { return clock_.get(); }

    // Connects a sink to output pin `pin`, taking what `pattern` allows (null
    // fields: anything). `syncToClock`: stamped samples wait for the manual clock.
    Result capture(const std::string& pin, const MediaType& pattern = {}, bool syncToClock = false);
    // Connects a source offering exactly `type` to input pin `pin`.
    Result feed(const std::string& pin, const MediaType& type);

    Result run() { return graph_->Run(); }
    Result pause() { return graph_->Pause(); }
    Result stop() { return graph_->Stop(); }

    // Delivers one sample on the test thread; times in 100 ns units.
    Result push(const std::string& pin, std::span<const uint8_t> data,
                std::optional<ReferenceTime> start = std::nullopt,
                std::optional<ReferenceTime> end = std::nullopt, bool syncPoint = true);
    Result endOfStream(const std::string& pin);

    // The next sample that reached the sink on `pin`, waiting up to `timeout`.
    std::optional<CapturedSample> pull(const std::string& pin,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Samples lost because the test did not pull them in time.
    uint64_t dropped(const std::string& pin) const;
    // The next notification, waiting up to `timeout`.
    std::optional<GraphEvent> event(std::chrono::milliseconds timeout = std::chrono::seconds(5));

  private:
    class Sink;
    class Source;

    ComPtr<Graph> graph_;
    ComPtr<Filter> filter_;
    ComPtr<ManualReferenceClock> clock_;
    std::map<std::string, ComPtr<Sink>> sinks_;      // by the filter's output pin name
    std::map<std::string, ComPtr<Source>> sources_;  // by the filter's input pin name
};

}  // namespace vtl::graph::testing
