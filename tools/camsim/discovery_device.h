#pragma once
// The simulator's discovery answers: one device kind that answers searches
// (UDP 32154, and 32155 in ff02::1) and remote scans (a chosen port) for every
// streamer and motion-JPEG camera the simulator serves, one answer each, with
// scripted faults and delays per device.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/device_answer.h"
#include "tools/camsim/device_registry.h"
#include "tools/camsim/poll_loop.h"

namespace vtl::camsim {

struct DiscoveryConfig {
    std::string bind = "127.0.0.1";  // searches arrive here only when it is 0.0.0.0
    std::string bind6 = "::1";       // "none": no IPv6 sockets; "::" to hear ff02::1
    uint16_t searchPort = 32154;
    uint16_t searchPort6 = 32155;
    uint16_t scanPort = 0;  // 0: the kernel chooses
    std::string eventsFile;
    discovery::AnswerFault fault = discovery::AnswerFault::None;
    int delayMs = 0;
    std::map<std::string, discovery::AnswerFault, std::less<>> faults;  // by device name
    std::map<std::string, int, std::less<>> delays;
};

// "key=value,..." as given to --discovery ("on" alone takes the defaults).
bool parseDiscoveryOptions(std::string_view text, DiscoveryConfig& config, std::string* error);
const char* discoveryOptionsHelp();

class DiscoveryDevices final : public DeviceKind, private PollLoop::Device {
  public:
    DiscoveryDevices(DiscoveryConfig config, std::vector<discovery::DeviceAnswer> devices);
    ~DiscoveryDevices() override;

    bool start(std::string* error) override;
    void stop() override;
    std::vector<Endpoint> endpoints() const override;

  private:
    struct Socket {
        int fd = -1;
        discovery::Family family;
        discovery::RequestType answers;
        std::string name;
        std::string address;
        uint16_t port = 0;
    };
    struct Pending {
        int64_t dueUs;
        int fd;
        Peer to;
        std::vector<uint8_t> bytes;
    };

    bool open(const std::string& name, const std::string& bind, uint16_t port,
              discovery::Family family, discovery::RequestType answers, std::string* error);
    void joinAllLinkLocal(int fd);

    bool received(Connection&) override { return false; }
    void datagram(int fd, const uint8_t* data, size_t size, const Peer& from) override;
    int64_t tickDevice(int64_t nowUs) override;

    DiscoveryConfig config_;
    std::vector<discovery::DeviceAnswer> devices_;
    std::vector<Socket> sockets_;
    std::vector<Pending> pending_;  // loop thread only
    EventsFile events_;
    int64_t startUs_ = 0;
    PollLoop loop_;
};

}  // namespace vtl::camsim
