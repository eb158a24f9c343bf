// A stand-in discovery device for the tests: answers searches on UDP 32154
// (IPv4) and 32155 (IPv6, ff02::1) and remote scans on a chosen port, one
// answer per configured device, and logs every request it gets. Run it only
// inside a network namespace a test made.
//
//   lumo_responder --log FILE [--device NAME:MODEL:AUDIO[:DELAYMS]]... [--scan-port P]
//                  [--seconds S]
//
// The log gets "ready" once every socket is bound, then one line per request:
// "<ipv4|ipv6> <type> <argument> <milliseconds since start>".

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/device_answer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One answering device from --device NAME:MODEL:AUDIO[:DELAYMS]. Any field missing from the
// argument keeps the default shown here, because sscanf stops at the first field it cannot read.
struct Device {
    std::string name;
    int model = 4;
    int audio = 1;
    int delayMs = 0;
};

// An answer waiting to go out. Once `at` has passed it is sent from the socket the request came in
// on, back to the request's sender.
struct Pending {
    Clock::time_point at;
    int fd;
    sockaddr_storage to;
    socklen_t toLength;
    std::vector<uint8_t> data;
};

// Uses "unit-" plus the name as the second text and treats any nonzero audio as true. The model is
// cut to 8 bits, so 260 would become 4.
std::vector<uint8_t> answer(const Device& d, bool ipv6) {
    vtl::discovery::DeviceAnswer device;
    device.name = d.name;
    device.secondText = "unit-" + d.name;
    device.model = static_cast<uint8_t>(d.model);
    device.audio = d.audio != 0;
    return vtl::discovery::buildAnswer(
        device, ipv6 ? vtl::discovery::Family::Ipv6 : vtl::discovery::Family::Ipv4);
}

// Returns a datagram socket bound to the family's wildcard address on `port`, or -1 if the socket
// cannot be made or bound.
int bound(int family, int port) {
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    // IPv6-only keeps the IPv6 socket off IPv4 traffic, so the IPv4 and IPv6 sockets of the scan
    // port can both bind the same port number.
    if (family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Device> devices;
    const char* logPath = nullptr;
    int scanPort = 0;
    int seconds = 30;
    // Options are read in pairs. A last option with no value is ignored, and so is an unknown
    // option together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--log") {
            logPath = argv[i + 1];
        } else if (option == "--scan-port") {
            scanPort = std::atoi(argv[i + 1]);
        } else if (option == "--seconds") {
            seconds = std::atoi(argv[i + 1]);
        } else if (option == "--device") {
            Device d;
            char name[64] = {};
            // The name is at most 63 characters up to the first colon. For example, "cam2:7:0"
            // gives name cam2, model 7, audio 0 and delay 0.
            std::sscanf(argv[i + 1], "%63[^:]:%d:%d:%d", name, &d.model, &d.audio, &d.delayMs);
            d.name = name;
            devices.push_back(d);
        }
    }
    FILE* log = logPath ? std::fopen(logPath, "w") : nullptr;
    // Without a log the caller could never see "ready", so the run ends with code 2.
    if (!log) return 2;

    struct Socket {
        int fd;
        bool ipv6;
        int type;  // the request type it answers
    };
    // Searches (type 3) are answered on 32154 for IPv4 and 32155 for IPv6. sockets[1] must stay
    // the IPv6 search socket, because the multicast join below uses that index.
    std::vector<Socket> sockets = {{bound(AF_INET, 32154), false, 3},
                                   {bound(AF_INET6, 32155), true, 3}};
    if (scanPort) {
        // Remote scans (type 131) get one socket per family, both on the same port.
        sockets.push_back({bound(AF_INET, scanPort), false, 131});
        sockets.push_back({bound(AF_INET6, scanPort), true, 131});
    }
    for (const Socket& s : sockets) {
        // A failed socket or bind ends the run with code 3, before "ready" is written.
        if (s.fd < 0) return 3;
    }
    if (struct if_nameindex* names = ::if_nameindex()) {
        // Joins ff02::1 on each listed interface, so a multicast search is heard whichever
        // interface it comes in on. A join that fails is ignored.
        for (const struct if_nameindex* n = names; n->if_index; ++n) {
            ipv6_mreq group{};
            ::inet_pton(AF_INET6, "ff02::1", &group.ipv6mr_multiaddr);
            group.ipv6mr_interface = n->if_index;
            ::setsockopt(sockets[1].fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &group, sizeof group);
        }
        ::if_freenameindex(names);
    }
    // Flushed at once so a reader waiting for readiness sees it before any request arrives.
    std::fprintf(log, "ready\n");
    std::fflush(log);

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::vector<Pending> pending;
    while (Clock::now() < end) {
        // The 5 ms poll timeout also limits how late a delayed answer leaves, because pending
        // answers are only checked after each poll returns.
        std::vector<pollfd> fds;
        for (const Socket& s : sockets)
            fds.push_back({s.fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 5);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            uint8_t request[64];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, request, sizeof request, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) continue;
            const auto parsed = vtl::discovery::parseRequest({request, static_cast<size_t>(n)});
            if (!parsed) continue;
            // Every request that parses is logged, even one whose type this socket does not
            // answer.
            const long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            std::fprintf(log, "%s %d %d %ld\n", sockets[i].ipv6 ? "ipv6" : "ipv4",
                         static_cast<int>(parsed->type), parsed->argument, ms);
            std::fflush(log);
            // A request of the wrong type for its socket stays in the log but gets no answer.
            if (static_cast<int>(parsed->type) != sockets[i].type) continue;
            for (const Device& d : devices) {
                // Each device queues its own answer, due after its delayMs, in the family of the
                // socket that got the request.
                pending.push_back({Clock::now() + std::chrono::milliseconds(d.delayMs), fds[i].fd,
                                   from, fromLength, answer(d, sockets[i].ipv6)});
            }
        }
        const auto now = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
            // Not due yet, so it stays for a later pass.
            if (it->at > now) {
                ++it;
                continue;
            }
            ::sendto(it->fd, it->data.data(), it->data.size(), 0,
                     reinterpret_cast<sockaddr*>(&it->to), it->toLength);
            // erase returns the following element, so the loop goes on without skipping one.
            it = pending.erase(it);
        }
    }
    std::fclose(log);
    return 0;
}
