#pragma once
// Asking a running program to come to the front: it listens on a per-user
// local socket in the runtime folder; a caller connects and writes "raise"
// and a line feed. No listener means the program is not running.

#include <filesystem>
#include <optional>

#include "platform/os/unique_fd.h"

namespace vtl::os {

// The playback viewer listens here; the manager's "Run Playback" asks it.
inline constexpr char kViewerRaiseSocket[] = "VantrelViewer.sock";

// `name` (e.g. "VantrelViewer.sock") in the runtime folder.
std::filesystem::path raiseSocketPath(const char* name);

// True when a listener took the request within `timeoutMs`.
bool sendRaise(const std::filesystem::path& socket, int timeoutMs);

class RaiseListener {
  public:
    // Listens at `socket`. A file left there by an ended listener is
    // replaced; nothing when a live listener holds it or it cannot be made.
    static std::optional<RaiseListener> open(const std::filesystem::path& socket);

    RaiseListener(RaiseListener&&) noexcept = default;
    RaiseListener& operator=(RaiseListener&&) noexcept = default;
    ~RaiseListener();

    // Readable when a caller is waiting (for poll or a socket notifier).
    int fd() const { return fd_.get(); }
    // Takes the callers waiting now; true when one of them asked to raise.
    // Never blocks for longer than a short read of each caller.
    bool takeRequests();

  private:
    RaiseListener(UniqueFd fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::filesystem::path path_;
};

}  // namespace vtl::os
