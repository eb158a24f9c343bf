#pragma once
// Running calls on the Qt user-interface thread (the thread of the
// application object) from any thread.

#include <functional>
#include <memory>

#include "platform/com/host_thread.h"

namespace vtl::qt {

// Queues `call` to run on the UI thread; false when no application object exists.
bool postToUiThread(std::function<void()> call);
bool onUiThread();

// The Poster of the UI thread, for EventForwarder and the like.
std::shared_ptr<com::Poster> uiPoster();

}  // namespace vtl::qt
