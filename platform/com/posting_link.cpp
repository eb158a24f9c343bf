/*
 * Queues messages and calls on the poster through a State shared by the link and every queued
 * closure, so a closure that outlives the link still sees the cut flag.
 */
#include "platform/com/posting_link.h"

namespace vtl::com {

PostingLink::PostingLink(std::shared_ptr<Poster> poster, Handler handler)
    : poster_(std::move(poster)), state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
}

void PostingLink::postMessage(uint32_t message, intptr_t wparam, intptr_t lparam) {
    if (state_->cut.load()) return;
    poster_->post([state = state_, message, wparam, lparam] {
        // The flag is checked again at run time, since cut may happen after the closure was
        // queued.
        if (!state->cut.load() && state->handler) state->handler(message, wparam, lparam);
    });
}

void PostingLink::post(std::function<void()> call) {
    if (state_->cut.load()) return;
    poster_->post([state = state_, call = std::move(call)] {
        if (!state->cut.load()) call();
    });
}

void PostingLink::cut() {
    state_->cut = true;
    state_->handler = nullptr;
}

}  // namespace vtl::com
