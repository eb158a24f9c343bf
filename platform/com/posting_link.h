#pragma once
// The crossing from a component's threads to a control's own thread: a
// MessageTarget (the control's "window") whose messages, and any other
// call, run later on the control's Poster, until the control cuts the link.
//
// Filters keep the target (and callbacks built on it) after the control has
// gone; the link only forwards to a handler that has not been cut. Cutting
// and running both happen on the poster's thread, so a call that runs never
// meets a half-destroyed control.

#include <atomic>
#include <functional>
#include <memory>

#include "platform/com/host_thread.h"

namespace vtl::com {

class PostingLink final : public ComObject<MessageTarget> {
  public:
    using Handler = std::function<void(uint32_t message, intptr_t wparam, intptr_t lparam)>;

    PostingLink(std::shared_ptr<Poster> poster, Handler handler);

    // Any thread: the message reaches the handler on the poster's thread.
    void postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) override;
    // Any thread: `call` runs on the poster's thread unless the link is cut by then.
    void post(std::function<void()> call);
    // On the poster's thread: nothing posted runs from now on.
    void cut();
    bool isCut() const { return state_->cut.load(); }

  private:
    struct State {
        Handler handler;  // read and cleared only on the poster's thread
        std::atomic<bool> cut{false};
    };
    const std::shared_ptr<Poster> poster_;
    const std::shared_ptr<State> state_;
};

}  // namespace vtl::com
