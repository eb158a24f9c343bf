/*
 * Finds the viewer's raise socket, sends a raise to a running viewer, and listens for raises,
 * turning readable-socket events on the Qt event loop into raiseRequested.
 */
#include "viewer/ui/single_instance.h"

#include <QSocketNotifier>

namespace vtl::viewer {

std::filesystem::path viewerSocketPath() {
    return os::raiseSocketPath(os::kViewerRaiseSocket);
}

bool raiseRunningViewer(int timeoutMs) {
    return os::sendRaise(viewerSocketPath(), timeoutMs);
}

RaiseListener::RaiseListener(QObject* parent) : QObject(parent) {}

RaiseListener::~RaiseListener() = default;

bool RaiseListener::listen() {
    listener_ = os::RaiseListener::open(viewerSocketPath());
    if (!listener_) return false;
    notifier_ = new QSocketNotifier(listener_->fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Emits only when takeRequests reports a request, so a wakeup that carries none raises
        // nothing.
        if (listener_->takeRequests()) emit raiseRequested();
    });
    return true;
}

}  // namespace vtl::viewer
