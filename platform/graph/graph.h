#pragma once
// The filter graph: its members, their connections, the run state, the
// reference clock, and the event queue through which filters report to the
// graph's owner.

#include "platform/com/host_thread.h"
#include "platform/graph/event_queue.h"
#include "platform/graph/interfaces.h"

namespace vtl::graph {

class Graph : public Unknown {
  public:
    static constexpr Guid kIid = "{56544C20-0000-4000-8000-000000000010}"_guid;

    // Membership. Names are unique in a graph: a taken name gets " 0001",
    // " 0002", ... appended.
    virtual Result AddFilter(Filter* filter, const std::string& name) = 0;  // slot 3
    // Stops the graph when it is not stopped, then breaks the filter's connections.
    virtual Result RemoveFilter(Filter* filter) = 0;                                // slot 4
    virtual Result FindFilterByName(const std::string& name, Filter** filter) = 0;  // slot 5
    virtual Result FindFilterByClass(const Guid& clsid, Filter** filter) = 0;       // slot 6
    virtual int FilterCount() = 0;                                                  // slot 7
    virtual Result GetFilter(int index, Filter** filter) = 0;                       // slot 8

    // Connections (the graph must be stopped).
    virtual Result ConnectDirect(Pin* output, Pin* input, const MediaType* type) = 0;  // slot 9
    // Directly, else through one transform: first one already in the graph,
    // then registered ones by merit.
    virtual Result Connect(Pin* output, Pin* input) = 0;  // slot 10
    // Builds onward from an output pin until a renderer ends every branch,
    // using filters already in the graph first, then registered ones.
    virtual Result Render(Pin* output) = 0;  // slot 11
    // Breaks the connection of `pin` on both ends.
    virtual Result Disconnect(Pin* pin) = 0;  // slot 12

    // Run state. Transitions reach downstream filters before upstream ones.
    virtual Result Run() = 0;                                             // slot 13
    virtual Result Pause() = 0;                                           // slot 14
    virtual Result Stop() = 0;                                            // slot 15
    virtual Result StopWhenReady() = 0;                                   // slot 16
    virtual Result GetState(uint32_t timeoutMs, FilterState* state) = 0;  // slot 17

    // Null runs without a clock (every sample is shown on arrival).
    virtual Result SetSyncSource(ReferenceClock* clock) = 0;   // slot 18
    virtual Result GetSyncSource(ReferenceClock** clock) = 0;  // slot 19
    // The first member offering a reference clock, else the system clock.
    virtual Result SetDefaultSyncSource() = 0;  // slot 20

    // Event queue. E_ABORT when nothing arrived within the timeout.
    virtual Result GetEvent(GraphEvent* event, uint32_t timeoutMs) = 0;  // slot 21
    // Posts `message` (wparam 0, lparam as given) to `target` for every entry
    // queued from now on; null unregisters.
    virtual Result SetNotifyTarget(com::MessageTarget* target, uint32_t message,
                                   intptr_t lparam) = 0;  // slot 22
    virtual Result DiscardEvents() = 0;                   // slot 23

    // Seeking and rate: MediaSeeking through QueryInterface, answered by the
    // first member that offers it. While such a member is present the default
    // clock runs at the rate (rate 0 stops it), so renderers follow the rate
    // without knowing of it.
};

// A new, empty graph.
ComPtr<Graph> createGraph();

}  // namespace vtl::graph
