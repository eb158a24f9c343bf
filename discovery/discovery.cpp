/*
 * Runs the discovery engine behind the exports. Lumo keeps at most one Listener registered and
 * forwards calls to it. Each Listener owns a thread that polls a wake event and up to two UDP
 * sockets. search and remoteScan run on the caller's thread: they open the sockets lazily under
 * mutex_, send, and move the end of the listening window. The thread sends the queued IPv6
 * requests one interface at a time, closes the sockets once the window passes, and hands parsed
 * answers to the callback without holding the lock. A release made inside the callback cannot join
 * its own thread, so that listener is parked in retired_ and joined later from another thread.
 */
#include "discovery/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/thread_name.h"

namespace vtl::discovery {
namespace {

// Caps one drain so that a flood on one socket still lets the loop reach the schedule and the
// other socket.
constexpr int kMaxDatagramsPerWake = 64;

// Maps an errno value into the library's result range: errno 13 gives 13 - 10000 = -9987.
int socketError(int error) {
    return error - kLumoSocketErrorBase;
}

bool setOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

in6_addr allNodes() {
    in6_addr group{};
    ::inet_pton(AF_INET6, "ff02::1", &group);
    return group;
}

// EADDRINUSE counts as success, because the group is already joined there; sendPacedLocked joins
// again on every search.
bool joinAllNodes(int fd, unsigned index) {
    ipv6_mreq request{};
    request.ipv6mr_multiaddr = allNodes();
    request.ipv6mr_interface = index;
    return ::setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &request, sizeof request) == 0 ||
           errno == EADDRINUSE;
}

// Opens one socket as the steps of `prepare` say; an invalid descriptor and the
// error when any step fails.
template <class Prepare>
os::UniqueFd openSocket(int family, int* error, Prepare prepare) {
    // Nonblocking, so that drain's recvmsg loop ends with an error once the socket is empty
    // instead of blocking.
    os::UniqueFd fd(::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // errno is read straight after the lambda returns false, so it still holds the error of the
    // step that failed.
    if (!fd || !prepare(fd.get())) {
        *error = errno;
        return {};
    }
    return fd;
}

}  // namespace

// The interface list is taken once per registration; interfaces that appear later are not searched
// until the callback is registered again.
Listener::Listener(const Config& config, LumoNotifyFn notify, void* context)
    : config_(config),
      notify_(notify),
      context_(context),
      ipv6Interfaces_(config.ipv6Interfaces ? config.ipv6Interfaces() : std::vector<unsigned>{}),
      thread_([this] { run(); }) {}

Listener::~Listener() {
    stop();
    join();
    std::lock_guard lock(mutex_);
    closeSocketsLocked();
}

void Listener::stop() {
    // stopping_ is set before the wake, so run's loop condition sees it as soon as poll returns.
    stopping_ = true;
    wake_.set();
}

void Listener::join() {
    if (!thread_.joinable()) return;
    if (onOwnThread()) {
        // Only unloading the library from inside its own callback gets here;
        // the thread must not wait for itself.
        thread_.detach();
        return;
    }
    thread_.join();
}

int Listener::openSocketsLocked() {
    int error = 0;
    // The call succeeds if either family opens, so a host without IPv6 still searches over IPv4.
    // If both fail, the IPv6 errno is reported, because it was written last.
    ipv4_ = openSocket(AF_INET, &error, [&](int fd) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(config_.ipv4ListenPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
               setOption(fd, SOL_SOCKET, SO_BROADCAST, 1);
    });
    ipv6_ = openSocket(AF_INET6, &error, [&](int fd) {
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(config_.ipv6ListenPort);
        local.sin6_addr = in6addr_any;
        // An empty list gives interface 0, which leaves the choice to the system.
        const unsigned first = ipv6Interfaces_.empty() ? 0 : ipv6Interfaces_.front();
        if (!setOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1) ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            !setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 0) ||
            !setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 10) ||
            !setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(first)))
            return false;
        // The group on the first listed interface (0: the system's choice),
        // else on the next lower index that takes it.
        if (joinAllNodes(fd, first)) return true;
        // Counts down from first - 1 to 1: with first = 4 it tries 3, 2 and 1; with first 0 or 1
        // the loop does not run.
        for (unsigned index = first; index-- > 1;) {
            if (joinAllNodes(fd, index)) return true;
        }
        return false;
    });
    return ipv4_ || ipv6_ ? 0 : error;
}

void Listener::closeSocketsLocked() {
    ipv4_.reset();
    ipv6_.reset();
    closeAt_.reset();
    pacedNext_ = pacedEnd_ = 0;
}

int Listener::search(int argument) {
    // Only the low byte is used, so 0x1ff sends 0xff.
    const auto request = buildRequest(RequestType::Search, static_cast<uint8_t>(argument & 0xff));
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock, so once stop has been called no sockets are opened or sent on.
        if (stopping_) return kLumoNoWindow;
        if (!ipv4_ && !ipv6_) {
            if (const int error = openSocketsLocked(); error != 0) return socketError(error);
        }
        const auto now = Clock::now();
        // Each search restarts the listening window from now.
        closeAt_ = now + config_.listeningWindow;
        if (ipv4_) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(config_.ipv4SearchPort);
            to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            // A network without a broadcast route still gets the IPv6 search.
            ::sendto(ipv4_.get(), request.data(), request.size(), MSG_NOSIGNAL,
                     reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        // Queues one send per listed interface for the thread. A new search restarts the queue at
        // the first interface and drops any sends still pending.
        if (ipv6_ && !ipv6Interfaces_.empty()) {
            pacedRequest_ = request;
            pacedNext_ = 0;
            pacedEnd_ = ipv6Interfaces_.size();
            // Due now, so the first paced request goes out as soon as the thread wakes.
            pacedAt_ = now;
        }
    }
    // Wakes the thread after the lock is released, so it picks up new sockets and recomputes its
    // timeout.
    wake_.set();
    return kLumoOk;
}

void Listener::sendPacedLocked(Clock::time_point now) {
    // Precondition, checked by run: pacedNext_ < pacedEnd_ and ipv6_ is open.
    const unsigned index = ipv6Interfaces_[pacedNext_++];
    const int fd = ipv6_.get();
    // Return values are ignored: an interface that fails still uses up its turn, and the queue
    // moves on.
    setOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(index));
    joinAllNodes(fd, index);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(config_.ipv6SearchPort);
    to.sin6_addr = allNodes();
    // For link-local multicast, the scope id chooses the interface the request leaves on.
    to.sin6_scope_id = index;
    ::sendto(fd, pacedRequest_.data(), pacedRequest_.size(), MSG_NOSIGNAL,
             reinterpret_cast<sockaddr*>(&to), sizeof to);
    pacedAt_ = now + config_.ipv6Pacing;
    // The window runs from each paced send. With 3 interfaces, 100 ms pacing and a 5000 ms window,
    // sends go out at 0, 100 and 200 ms, and the sockets close at 5200 ms.
    closeAt_ = now + config_.listeningWindow;
}

int Listener::remoteScan(const char* host, int port) {
    if (port < 1 || port > 65535) return kLumoBadArgument;
    if (!host || !*host) return kLumoBadHost;
    // Resolving may take a while: no lock is held meanwhile.
    const std::vector<ResolvedAddress> addresses = config_.resolve(host);
    const ResolvedAddress* target = nullptr;
    // Takes the first address whose family is IPv4 or IPv6 and whose length fits that sockaddr
    // type; any other entries are skipped.
    for (const ResolvedAddress& a : addresses) {
        const int family = a.address.ss_family;
        if ((family == AF_INET && a.length >= sizeof(sockaddr_in)) ||
            (family == AF_INET6 && a.length >= sizeof(sockaddr_in6))) {
            target = &a;
            break;
        }
    }
    if (!target) return kLumoBadHost;
    sockaddr_storage to = target->address;
    if (to.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&to)->sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6*>(&to)->sin6_port = htons(static_cast<uint16_t>(port));

    const auto request = buildRequest(RequestType::RemoteScan, 0xff);
    int result = kLumoOk;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return kLumoNoWindow;
        if (!ipv4_ && !ipv6_) {
            if (const int error = openSocketsLocked(); error != 0) return socketError(error);
        }
        // The socket of the target's family. If that family failed to open, the result is
        // kLumoBadHost, but the window is still set.
        const os::UniqueFd& socket = to.ss_family == AF_INET ? ipv4_ : ipv6_;
        if (!socket) {
            result = kLumoBadHost;
        } else if (::sendto(socket.get(), request.data(), request.size(), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&to), target->length) < 0) {
            result = socketError(errno);
        }
        // Sockets that are open are closed when the window ends, whatever the send did.
        closeAt_ = Clock::now() + config_.listeningWindow;
    }
    wake_.set();
    return result;
}

void Listener::drain(int fd, Family family) {
    // stopping_ is checked before each datagram, so after stop no further callback starts.
    for (int i = 0; i < kMaxDatagramsPerWake && !stopping_; ++i) {
        sockaddr_storage from{};
        iovec part{datagram_.data(), datagram_.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t length = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (length < 0) {
            // A retried EINTR still uses up one of the 64 turns.
            if (errno == EINTR) continue;
            return;  // drained, or an error the next datagram may not have
        }
        // A datagram longer than what is read cannot carry a matching length.
        if (message.msg_flags & MSG_TRUNC) continue;
        Sender sender;
        sender.family = family;
        // The family comes from the socket; a source address of the other family is skipped.
        if (family == Family::Ipv4 && from.ss_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&from);
            std::memcpy(sender.ipv4.data(), &a->sin_addr, 4);
        } else if (family == Family::Ipv6 && from.ss_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&from);
            std::memcpy(sender.ipv6.data(), &a->sin6_addr, 16);
            sender.scopeId = a->sin6_scope_id;
        } else {
            continue;
        }
        const auto record = parseAnswer(
            std::span<const uint8_t>(datagram_.data(), static_cast<size_t>(length)), sender);
        // Called without mutex_, so the callback can call search or remoteScan. The record lives
        // on this stack only until the call returns.
        if (record && !stopping_)
            notify_(context_, LUMO_MESSAGE_ANSWER, LUMO_PARAM_ANSWER, &*record);
    }
}

void Listener::run() {
    os::nameThisThread("vtl-lumo");
    while (!stopping_) {
        // Slots 1 and 2 hold -1 when a socket is not open, and poll ignores negative descriptors.
        pollfd fds[3] = {{wake_.fd(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            auto now = Clock::now();
            // The paced send comes before the close check. A send due now extends closeAt_, so the
            // window cannot end between two paced requests.
            if (pacedNext_ < pacedEnd_ && ipv6_ && now >= pacedAt_) sendPacedLocked(now);
            if (closeAt_ && now >= *closeAt_) closeSocketsLocked();
            fds[1].fd = ipv4_.get();
            fds[2].fd = ipv6_.get();
            auto next = closeAt_;
            // Sleeps until the earlier of the window end and the next paced send. With neither
            // set, the timeout stays -1 and poll waits for the wake event.
            if (pacedNext_ < pacedEnd_ && (!next || pacedAt_ < *next)) next = pacedAt_;
            if (next) {
                // Rounded up, so 0.3 ms left becomes 1 ms rather than a zero timeout that would
                // spin. An overdue deadline is clamped to 0.
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
                timeoutMs = static_cast<int>(std::max<decltype(wait)>(wait, 0));
            }
        }
        // EINTR only repeats the loop; any other poll error ends the thread.
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR) break;
        // Cleared before draining, so a wake set during the callbacks makes the next poll return
        // at once.
        if (fds[0].revents) wake_.clear();
        if (fds[1].revents & POLLIN) drain(fds[1].fd, Family::Ipv4);
        if (fds[2].revents & POLLIN) drain(fds[2].fd, Family::Ipv6);
    }
    std::lock_guard lock(mutex_);
    // The thread closes the sockets on its way out, whichever path ended the loop.
    closeSocketsLocked();
}

// release ends the current registration, and joinRetired then joins the listeners parked earlier
// by releases made inside callbacks.
Lumo::~Lumo() {
    release();
    joinRetired();
}

// Returns a shared copy, so a concurrent release cannot destroy the listener while a call is using
// it.
std::shared_ptr<Listener> Lumo::active() {
    std::lock_guard lock(lock_);
    return active_;
}

void Lumo::joinRetired() {
    std::vector<std::shared_ptr<Listener>> done;
    {
        std::lock_guard lock(lock_);
        for (auto it = retired_.begin(); it != retired_.end();) {
            // A listener running the caller's own thread stays parked, because joining it here
            // would wait on itself.
            if ((*it)->onOwnThread()) {
                ++it;
            } else {
                done.push_back(std::move(*it));
                it = retired_.erase(it);
            }
        }
    }
    // Joined outside lock_, so a callback still running on one of these threads can call into Lumo
    // without a deadlock.
    for (auto& listener : done)
        listener->join();
}

int Lumo::setNotify(LumoNotifyFn notify, void* context) {
    if (!notify) return kLumoBadArgument;
    // Joins earlier listeners before a new one is registered.
    joinRetired();
    std::lock_guard lock(lock_);
    if (active_) return kLumoAlreadyRegistered;
    try {
        active_ = std::make_shared<Listener>(config_, notify, context);
    } catch (const std::system_error& e) {
        // An error starting the thread or the wake event becomes errno - 10000, like a socket
        // error.
        return e.code().value() - kLumoSocketErrorBase;
    } catch (...) {
        return ENOMEM - kLumoSocketErrorBase;
    }
    return kLumoOk;
}

int Lumo::release() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(lock_);
        if (!active_) return kLumoNotRegistered;
        listener = std::move(active_);
        active_.reset();
        // stop is called under lock_, while the join below happens outside it.
        listener->stop();
        // From inside the callback the thread cannot wait for itself: it ends
        // after the callback returns and is joined later.
        if (listener->onOwnThread()) {
            retired_.push_back(std::move(listener));
            return kLumoOk;
        }
    }
    // Joined outside lock_, so the callback, if it calls into Lumo meanwhile, is not blocked.
    listener->join();
    return kLumoOk;
}

int Lumo::search(int argument) {
    const auto listener = active();
    return listener ? listener->search(argument) : kLumoNoWindow;
}

int Lumo::remoteScan(const char* host, int port) {
    const auto listener = active();
    return listener ? listener->remoteScan(host, port) : kLumoNoWindow;
}

}  // namespace vtl::discovery
