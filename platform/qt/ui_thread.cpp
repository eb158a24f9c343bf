/*
 * Runs calls on the thread of the Qt application object, from any thread, and wraps this as one
 * shared com::Poster that logs a warning for each call it cannot queue.
 */
#include "platform/qt/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/os/log.h"

namespace vtl::qt {
namespace {

class UiPoster final : public com::Poster {
  public:
    void post(std::function<void()> call) override {
        if (!postToUiThread(std::move(call))) {
            vtl::os::Log("ui").warn("no application object: a call for the UI thread was dropped");
        }
    }
    bool isPosterThread() const override { return onUiThread(); }
};

}  // namespace

bool postToUiThread(std::function<void()> call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // A queued connection makes the call run later from the application object's event loop, even
    // when it is posted from the UI thread itself.
    return QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

bool onUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::shared_ptr<com::Poster> uiPoster() {
    static const auto poster = std::make_shared<UiPoster>();
    return poster;
}

}  // namespace vtl::qt
