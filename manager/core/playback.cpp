/*
 * Runs the playback button. A refusing gate stops it. If a viewer takes the raise request, that
 * viewer is brought forward. Otherwise a viewer program is started and its child process is kept.
 */
#include "manager/core/playback.h"

#include <algorithm>

#include "manager/core/login.h"
#include "platform/os/log.h"
#include "platform/os/raise_socket.h"

namespace vtl::manager {

PlaybackLauncher::PlaybackLauncher(std::optional<std::filesystem::path> socket)
    : socket_(socket ? *socket : os::raiseSocketPath(kViewerSocket)) {}

PlaybackLauncher::Result PlaybackLauncher::run(CommandGate* gate) {
    if (gate != nullptr && !gate->allow(GatedCommand::RunPlayback)) {
        return Result::Refused;
    }
    if (os::sendRaise(socket_, kViewerRaiseMs)) {
        return Result::Raised;
    }
    // Reaps viewers that have exited, so the list holds only children that are still running.
    std::erase_if(started_, [](os::ChildProcess& child) { return !child.running(); });
    // Tries the two program names in order: the first one that starts wins, and each failure is
    // logged before the next is tried.
    for (const char* name : {"VantrelViewer2", "VantrelViewer"}) {
        std::string why;
        if (auto child = os::ChildProcess::start(os::siblingProgram(name), {}, &why)) {
            started_.push_back(std::move(*child));
            return Result::Started;
        }
        os::logLine(os::LogLevel::Warn, "Vantrel", "cannot start %s: %s", name, why.c_str());
    }
    return Result::Failed;
}

}  // namespace vtl::manager
