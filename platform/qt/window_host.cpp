#include "platform/qt/window_host.h"

#include "platform/os/log.h"
#include "platform/qt/ui_thread.h"

namespace vtl::qt {

struct Message {
    uint32_t message;
    intptr_t wparam;
    intptr_t lparam;
};

// The host's message queue: filled from any thread, drained on the UI thread
// by one posted call per burst.
class WindowHost::Target final : public com::ComObject<com::MessageTarget> {
  public:
    static constexpr size_t kCapacity = 4096;

    void postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) override {
        bool wasEmpty = false;
        if (!queue_.push({message, wparam, lparam}, &wasEmpty)) {
            vtl::os::Log("window host").warn("message queue full; message 0x%X dropped", message);
            return;
        }
        if (wasEmpty) postToUiThread([self = com::ComPtr<Target>(this)] { self->drain(); });
    }

    // UI thread only: the host attaches at construction and detaches when it
    // goes, so host_ needs no lock.
    void attach(WindowHost* host) { host_ = host; }
    void detach() {
        host_ = nullptr;
        queue_.clear();
    }

  private:
    void drain() {
        while (host_) {
            auto next = queue_.tryPop();
            if (!next) break;
            host_->messageReceived(next->message, next->wparam, next->lparam);
        }
    }

    com::BoundedQueue<Message> queue_{kCapacity};  // own lock
    WindowHost* host_ = nullptr;
};

WindowHost::WindowHost(Handler handler)
    : target_(com::makeObject<Target>()), handler_(std::move(handler)) {
    target_->attach(this);
}

WindowHost::~WindowHost() {
    target_->detach();
}

com::MessageTarget* WindowHost::target() const {
    return target_.get();
}

void WindowHost::messageReceived(uint32_t message, intptr_t wparam, intptr_t lparam) {
    if (handler_) handler_(message, wparam, lparam);
}

}  // namespace vtl::qt
