/*
 * Implements the raise request over a Unix stream socket: sendRaise connects without blocking and
 * writes one "raise\n" line, while RaiseListener binds the socket file privately, replaces a dead
 * listener's file, and takeRequests drains every waiting caller with a short read of each. All
 * sockets are non-blocking, so every wait goes through poll with a timeout.
 */
#include "platform/os/raise_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/os/suite_folder.h"

namespace vtl::os {
namespace {

constexpr std::string_view kRaise = "raise\n";
// How long a connected caller may take to write its request.
constexpr int kReadMs = 100;

bool addressOf(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must hold the path and its terminating NUL; a longer path is refused rather than
    // cut.
    if (text.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return true;
}

UniqueFd localSocket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events) != 0;
}

}  // namespace

std::filesystem::path raiseSocketPath(const char* name) {
    return runtimeFolder() / name;
}

bool sendRaise(const std::filesystem::path& socket, int timeoutMs) {
    sockaddr_un addr;
    UniqueFd fd = localSocket();
    if (!fd || !addressOf(socket, addr)) {
        return false;
    }
    // The socket is non-blocking, so connect may complete later; SO_ERROR then tells whether it
    // succeeded.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        // A full backlog answers EAGAIN: the listener exists but is busy.
        if (errno != EAGAIN && errno != EINPROGRESS) {
            return false;
        }
        if (!waitFor(fd.get(), POLLOUT, timeoutMs)) {
            return false;
        }
        int error = 0;
        socklen_t len = sizeof(error);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            return false;
        }
    }
    if (!waitFor(fd.get(), POLLOUT, timeoutMs)) {
        return false;
    }
    // MSG_NOSIGNAL turns a peer that already closed into a failed send instead of a SIGPIPE;
    // success needs all six bytes in one send.
    return ::send(fd.get(), kRaise.data(), kRaise.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(kRaise.size());
}

std::optional<RaiseListener> RaiseListener::open(const std::filesystem::path& socket) {
    sockaddr_un addr;
    if (!addressOf(socket, addr)) {
        return std::nullopt;
    }
    // A live listener answers a connection; only a dead one's file is removed.
    {
        UniqueFd probe = localSocket();
        if (probe &&
            ::connect(probe.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            return std::nullopt;
        }
    }
    struct stat st {};
    // lstat looks at the link itself, so a symlink or another user's file at the path is refused,
    // not removed.
    if (::lstat(addr.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            return std::nullopt;
        }
        ::unlink(addr.sun_path);
    }
    UniqueFd fd = localSocket();
    if (!fd) {
        return std::nullopt;
    }
    // The umask 077 makes bind create the socket file without group or other access; the old mask
    // is restored at once.
    mode_t old = ::umask(077);
    int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (bound != 0 || ::listen(fd.get(), 8) != 0) {
        return std::nullopt;
    }
    return RaiseListener(std::move(fd), socket);
}

RaiseListener::~RaiseListener() {
    // A moved-from listener has no descriptor and so leaves the socket file in place.
    if (fd_) {
        ::unlink(path_.c_str());
    }
}

bool RaiseListener::takeRequests() {
    bool raise = false;
    for (;;) {
        // accept4 fails once no caller is waiting on this non-blocking socket, or on any error,
        // ending the loop with the answer so far.
        UniqueFd caller(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!caller) {
            return raise;
        }
        char buffer[16];
        size_t got = 0;
        // Each read waits at most kReadMs; reading stops after six bytes, at end of stream or on a
        // silent caller, and any caller whose first six bytes are "raise\n" counts.
        while (got < kRaise.size() && waitFor(caller.get(), POLLIN, kReadMs)) {
            ssize_t n = ::recv(caller.get(), buffer + got, sizeof(buffer) - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (std::string_view(buffer, got).substr(0, kRaise.size()) == kRaise) {
            raise = true;
        }
    }
}

}  // namespace vtl::os
