#pragma once
// Where an audio channel's notifications go: to the graph of the filter
// that runs it. Channels call it with none of their locks held.

#include <cstdint>

namespace vtl::audio {

class ChannelSink {
  public:
    virtual ~ChannelSink() = default;
    virtual void notify(int32_t code, intptr_t p1, intptr_t p2) = 0;
};

// The sink a filter gives its channel: everything goes to the filter's graph.
template <class Filter>
struct FilterChannelSink final : ChannelSink {
    explicit FilterChannelSink(Filter* f) : filter(f) {}
    void notify(int32_t code, intptr_t p1, intptr_t p2) override { filter->notify(code, p1, p2); }
    Filter* filter;
};

}  // namespace vtl::audio
