#pragma once
// One viewer per user: the instance lock "_PekVIEWER_MUTEX_", and the raise
// socket "VantrelViewer.sock" in the runtime folder on which the running
// viewer takes the line "raise" (from a second start, or from the manager's
// "Run Playback") and comes to the front.

#include <QObject>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/os/raise_socket.h"

class QSocketNotifier;

namespace vtl::viewer {

inline constexpr std::string_view kViewerLockName = "_PekVIEWER_MUTEX_";

std::filesystem::path viewerSocketPath();

// Sends "raise" to the running viewer; false when none answered.
bool raiseRunningViewer(int timeoutMs = 2000);

class RaiseListener : public QObject {
    Q_OBJECT
  public:
    explicit RaiseListener(QObject* parent = nullptr);
    ~RaiseListener() override;
    // Listens on the socket; false when another live viewer holds it or it
    // cannot be made.
    bool listen();

  signals:
    void raiseRequested();

  private:
    std::optional<os::RaiseListener> listener_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vtl::viewer
