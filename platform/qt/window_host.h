#pragma once
// Receives "window messages" on the UI thread: the graph's notification
// message, codes posted by filters (0x2B10 connection-test results), and any
// other (message, wparam, lparam) a component posts to the MessageTarget it
// was given. The target may be posted to from any thread and outlives the
// host safely: messages that arrive after the host is gone are dropped.

#include <cstdint>
#include <functional>

#include "platform/com/bounded_queue.h"
#include "platform/com/host_thread.h"

namespace vtl::qt {

class WindowHost {
  public:
    using Handler = std::function<void(uint32_t message, intptr_t wparam, intptr_t lparam)>;

    // Create and destroy on the UI thread.
    explicit WindowHost(Handler handler = {});
    virtual ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // What components are given in place of a window handle.
    com::MessageTarget* target() const;

  protected:
    // Runs on the UI thread, one message at a time, in arrival order.
    virtual void messageReceived(uint32_t message, intptr_t wparam, intptr_t lparam);

  private:
    class Target;
    com::ComPtr<Target> target_;
    Handler handler_;
};

}  // namespace vtl::qt
