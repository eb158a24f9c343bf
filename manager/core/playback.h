#pragma once
// "Run Playback": past the command gate, a running viewer is asked to come to
// the front through its socket; without one the viewer is started.

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/os/child_process.h"
#include "platform/os/raise_socket.h"

namespace vtl::manager {

class CommandGate;

inline constexpr const char* kViewerSocket = os::kViewerRaiseSocket;
// A listener that does not take the request within this is taken as absent.
inline constexpr int kViewerRaiseMs = 500;

class PlaybackLauncher {
  public:
    enum class Result { Refused, Raised, Started, Failed };

    // `socket` defaults to "VantrelViewer.sock" in the runtime folder.
    explicit PlaybackLauncher(std::optional<std::filesystem::path> socket = std::nullopt);

    // The whole button: the gate (may be null: no gate installed), then raise
    // or start "VantrelViewer2", else "VantrelViewer".
    Result run(CommandGate* gate);

  private:
    std::filesystem::path socket_;
    // Viewers this manager started; ended ones are reaped at the next press.
    std::vector<os::ChildProcess> started_;
};

}  // namespace vtl::manager
