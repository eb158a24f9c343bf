#pragma once
// The graph's event queue: notifications (code, p1, p2) from filter threads,
// taken by the graph's owner on its own thread. An entry owns its
// parameters: data given with the notification is copied into the entry and
// p1 points at that copy until the entry is dropped. When an entry arrives,
// the registered notify target gets a posted message, so a host can take the
// entries on its own thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/com/bounded_queue.h"
#include "platform/com/host_thread.h"
#include "platform/graph/interfaces.h"

namespace vtl::graph {

class GraphEvent {
  public:
    GraphEvent() = default;
    GraphEvent(int32_t code, intptr_t p1, intptr_t p2, std::vector<uint8_t> data = {})
        : code_(code), p1_(p1), p2_(p2), data_(std::move(data)) {}

    int32_t code() const { return code_; }
    // With data: the address of the entry's own copy.
    intptr_t p1() const { return data_.empty() ? p1_ : reinterpret_cast<intptr_t>(data_.data()); }
    intptr_t p2() const { return p2_; }
    const std::vector<uint8_t>& data() const { return data_; }

  private:
    int32_t code_ = 0;
    intptr_t p1_ = 0;
    intptr_t p2_ = 0;
    std::vector<uint8_t> data_;
};

class EventQueue {
  public:
    // Far more than a host drains between two messages; past it new entries
    // are dropped (and counted) rather than blocking a streaming thread.
    static constexpr size_t kCapacity = 1024;

    void push(GraphEvent event);
    // E_ABORT when nothing arrived within `timeoutMs` (0: do not wait).
    Result GetEvent(GraphEvent* event, uint32_t timeoutMs);
    // Null target unregisters: later entries are queued without a message.
    void setNotifyTarget(com::MessageTarget* target, uint32_t message, intptr_t lparam);
    // Drops every queued entry (and the parameters they own).
    void discardAll();
    size_t size() const { return events_.size(); }
    uint64_t dropped() const { return dropped_.load(); }

  private:
    com::BoundedQueue<GraphEvent> events_{kCapacity};  // own lock
    std::mutex targetMutex_;
    // Guarded by targetMutex_; copied out before posting, never posted under it.
    com::ComPtr<com::MessageTarget> target_;
    uint32_t message_ = 0;
    intptr_t lparam_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace vtl::graph
