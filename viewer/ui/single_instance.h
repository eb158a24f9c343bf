#pragma once
// One viewer per user: the instance lock "_PekVIEWER_MUTEX_", and the socket
// "VantrelViewer.sock" in the runtime folder on which the running viewer
// takes the line "raise" (from a second start, or from the manager's "Run
// Playback") and comes to the front.

#include <QLocalServer>
#include <QObject>

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/os/instance_lock.h"

namespace vtl::viewer {

inline constexpr std::string_view kViewerLockName = "_PekVIEWER_MUTEX_";
inline constexpr std::string_view kViewerSocketName = "VantrelViewer.sock";

std::filesystem::path viewerSocketPath();

// Sends "raise" to the running viewer; false when none answered.
bool raiseRunningViewer(int timeoutMs = 2000);

class RaiseListener : public QObject {
    Q_OBJECT
  public:
    explicit RaiseListener(QObject* parent = nullptr);
    // Listens on the socket; only the lock's holder calls this, so a socket
    // file left there is a dead viewer's and is replaced.
    bool listen();

  signals:
    void raiseRequested();

  private:
    QLocalServer server_;
};

}  // namespace vtl::viewer
