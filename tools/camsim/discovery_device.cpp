/*
 * Parses the --discovery keys into a DiscoveryConfig and runs them as one device kind on its own
 * loop thread. start opens an IPv4 search socket and an IPv4 remote-scan socket, plus two IPv6
 * ones unless bind6 is "none", and only then starts the loop. Each datagram is matched to its
 * socket by descriptor, parsed, noted in the events file and, when its type is the one that socket
 * answers, turned into one queued answer per device, each with that device's fault and delay.
 * tickDevice sends the answers that are due and returns the earliest time still pending, so the
 * loop wakes for it.
 */
#include "tools/camsim/discovery_device.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "tools/camsim/options.h"

namespace vtl::camsim {

using discovery::AnswerFault;
using discovery::Family;
using discovery::RequestType;

// Items are split on commas. Empty items and "on" are skipped, so "on" alone keeps every default.
// The first '=' separates key from value. The first bad item returns false with `error` set, and
// items applied before it stay in `c`.
bool parseDiscoveryOptions(std::string_view text, DiscoveryConfig& c, std::string* error) {
    for (std::string_view item : split(text, ',')) {
        if (item.empty() || item == "on") continue;
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) return bad(error, "expected key=value");
        const std::string_view key = item.substr(0, equals);
        const std::string_view value = item.substr(equals + 1);
        int number = 0;
        // The value is parsed as a number once, here; scan-port and the delay lambda check
        // isNumber before they trust `number`.
        const bool isNumber = toInt(value, number);
        auto fault = [&](AnswerFault& target) {
            const auto f = discovery::answerFaultFromText(value);
            if (!f) return bad(error, "unknown fault " + std::string(value));
            target = *f;
            return true;
        };
        // Accepts 0..60000 only: "delay=1500" holds every answer 1.5 s, while "delay=-1" or
        // "delay=x" is refused.
        auto delay = [&](int& target) {
            if (!isNumber || number < 0 || number > 60000)
                return bad(error, std::string(key) + " must be 0..60000 ms");
            target = number;
            return true;
        };
        if (key == "bind") {
            c.bind = value;
        } else if (key == "bind6") {
            c.bind6 = value;
        } else if (key == "scan-port") {
            if (!isNumber || number < 0 || number > 65535)
                return bad(error, "scan-port must be 0..65535");
            c.scanPort = uint16_t(number);
        } else if (key == "events-file") {
            c.eventsFile = value;
        } else if (key == "fault") {
            if (!fault(c.fault)) return false;
        } else if (key == "delay") {
            if (!delay(c.delayMs)) return false;
        } else if (key.starts_with("fault.")) {
            // substr(6) drops the "fault." prefix, so "fault.cam1=long-name" files the fault under
            // "cam1", the name datagram looks up for each device.
            if (!fault(c.faults[std::string(key.substr(6))])) return false;
        } else if (key.starts_with("delay.")) {
            if (!delay(c.delays[std::string(key.substr(6))])) return false;
        } else {
            return bad(error, "unknown discovery key " + std::string(key));
        }
    }
    return true;
}

const char* discoveryOptionsHelp() {
    return R"(Discovery keys (command line: --discovery on or --discovery key=value,...). The
simulator answers searches (UDP 32154, and 32155 in group ff02::1) and remote
scans (scan-port) with one answer per streamer ("R22C" model 4, "R24C" model 7)
and per motion-JPEG camera (its model key), and prints "discovery lumo-search",
"lumo-scan", "lumo-search6" and "lumo-scan6" with where they listen:
  bind=ADDR         IPv4 address (default 127.0.0.1; 0.0.0.0 hears broadcasts,
                    only ever inside a test's own network namespace)
  bind6=ADDR        IPv6 address (default ::1; :: joins ff02::1 on every
                    interface; none: no IPv6)
  scan-port=N       remote-scan port (default 0: the kernel chooses)
  events-file=PATH  one line per request: "ipv4|ipv6 TYPE ARGUMENT MS", MS counted
                    from the start
  fault=KIND        every answer malformed: short-length (length field one
                    less), long-name (40 bytes), version1 (with options),
                    overrun (an option past the end), options1000
  fault.NAME=KIND   the same for the answer of device NAME only
  delay=MS          every answer sent MS milliseconds after the request
  delay.NAME=MS     the same for device NAME only
)";
}

DiscoveryDevices::DiscoveryDevices(DiscoveryConfig config,
                                   std::vector<discovery::DeviceAnswer> devices)
    : config_(std::move(config)), devices_(std::move(devices)) {}

DiscoveryDevices::~DiscoveryDevices() {
    stop();
}

// With port 0 the loop writes the port the kernel chose into s.port. The socket is appended only
// once it listens, so sockets_ keeps the order of the open calls: search, scan, search6, scan6.
bool DiscoveryDevices::open(const std::string& name, const std::string& bind, uint16_t port,
                            Family family, RequestType answers, std::string* error) {
    Socket s;
    s.family = family;
    s.answers = answers;
    s.name = name;
    s.address = bind;
    if (!loop_.listen(*this, bind, port, PollLoop::kUdp, &s.port, &s.fd, error)) return false;
    sockets_.push_back(s);
    return true;
}

// Joins ff02::1 on each interface if_nameindex lists, so a socket bound to "::" hears link-local
// searches arriving on any of them.
void DiscoveryDevices::joinAllLinkLocal(int fd) {
    struct if_nameindex* names = ::if_nameindex();
    if (!names) return;
    // The list if_nameindex returns ends with an entry whose index is 0.
    for (const struct if_nameindex* n = names; n->if_index; ++n) {
        ipv6_mreq group{};
        ::inet_pton(AF_INET6, "ff02::1", &group.ipv6mr_multiaddr);
        group.ipv6mr_interface = n->if_index;
        // An interface without multicast refuses; the others still hear searches.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &group, sizeof group);
    }
    ::if_freenameindex(names);
}

// The events file is opened first. The first socket that cannot listen ends start with false;
// sockets opened before it remain in sockets_.
bool DiscoveryDevices::start(std::string* error) {
    if (!config_.eventsFile.empty() && !events_.open(config_.eventsFile))
        return bad(error, "cannot open " + config_.eventsFile);
    if (!open("lumo-search", config_.bind, config_.searchPort, Family::Ipv4, RequestType::Search,
              error) ||
        !open("lumo-scan", config_.bind, config_.scanPort, Family::Ipv4, RequestType::RemoteScan,
              error))
        return false;
    // scan6 reuses sockets_[1].port, the port IPv4 scan actually got, so both scan sockets share
    // one number even when scanPort is 0.
    if (config_.bind6 != "none") {
        if (!open("lumo-search6", config_.bind6, config_.searchPort6, Family::Ipv6,
                  RequestType::Search, error) ||
            !open("lumo-scan6", config_.bind6, sockets_[1].port, Family::Ipv6,
                  RequestType::RemoteScan, error))
            return false;
        // sockets_[2] is lumo-search6, the socket that receives searches sent to the group.
        joinAllLinkLocal(sockets_[2].fd);
    }
    // Taken before the loop thread starts, so the MS field of every event counts from here.
    startUs_ = monotonicUs();
    loop_.start("camsim-lumo");
    return true;
}

void DiscoveryDevices::stop() {
    loop_.stop();
}

std::vector<Endpoint> DiscoveryDevices::endpoints() const {
    std::vector<Endpoint> all;
    for (const Socket& s : sockets_)
        all.push_back({"discovery", s.name, s.address, s.port, {}});
    return all;
}

// A datagram from an unknown descriptor, or one that does not parse, is dropped without a note.
// Any other request is noted even when this socket does not answer its type.
void DiscoveryDevices::datagram(int fd, const uint8_t* data, size_t size, const Peer& from) {
    const auto socket =
        std::find_if(sockets_.begin(), sockets_.end(), [&](const Socket& s) { return s.fd == fd; });
    const auto request = discovery::parseRequest({data, size});
    if (socket == sockets_.end() || !request) return;
    events_.note("%s %d %d %lld", socket->family == Family::Ipv6 ? "ipv6" : "ipv4",
                 static_cast<int>(request->type), request->argument,
                 static_cast<long long>((monotonicUs() - startUs_) / 1000));
    // The search sockets answer only searches and the scan sockets only remote scans.
    if (request->type != socket->answers) return;
    const int64_t now = monotonicUs();
    for (const discovery::DeviceAnswer& device : devices_) {
        const auto fault = config_.faults.find(device.name);
        const auto delay = config_.delays.find(device.name);
        // A per-device delay replaces the global one: with delays {"cam1": 500} and delayMs 0,
        // cam1's answer is due at now + 500000 µs and every other answer at now.
        const int delayMs = delay == config_.delays.end() ? config_.delayMs : delay->second;
        // The answer bytes are built at request time, in the requesting socket's family, with the
        // per-device fault or else the global one, and are sent later from the same descriptor to
        // the sender.
        pending_.push_back({now + int64_t(delayMs) * 1000, fd, from,
                            discovery::buildAnswer(
                                device, socket->family,
                                fault == config_.faults.end() ? config_.fault : fault->second)});
    }
}

// Returns kNeverUs when nothing is pending.
int64_t DiscoveryDevices::tickDevice(int64_t nowUs) {
    int64_t next = kNeverUs;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // An answer not yet due stays queued and lowers the next wake time.
        if (it->dueUs > nowUs) {
            next = std::min(next, it->dueUs);
            ++it;
            continue;
        }
        // A lost answer is what a real network does too; the requester asks again.
        ::sendto(it->fd, it->bytes.data(), it->bytes.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&it->to.address), it->to.length);
        it = pending_.erase(it);
    }
    return next;
}

}  // namespace vtl::camsim
