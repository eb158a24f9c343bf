#pragma once
// The event loop every simulated device kind runs on: one thread polls the
// kind's listening TCP sockets, their connections and any UDP sockets, keeps
// each connection's input and output bytes, and calls the device's protocol
// code for what arrived and for what is due. Protocols only read `in`,
// append to `out` and answer datagrams; sockets, buffers, backlog and
// closing stay here. Nothing is shared with other threads after start()
// except the stop flag.

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/unique_fd.h"

namespace vtl::camsim {

inline constexpr int64_t kNeverUs = std::numeric_limits<int64_t>::max();

int64_t monotonicUs();

// When the scripted events of one connection or peer are due: each event
// names its time in milliseconds after the start.
class ScriptTimer {
  public:
    void start(int64_t nowUs) {
        startUs_ = nowUs;
        next_ = 0;
    }
    // The index of the next event of `script` that is due at `nowUs`, or -1.
    template <class Event>
    long nextDue(const std::vector<Event>& script, int64_t nowUs) {
        if (next_ >= script.size() || startUs_ + script[next_].atMs * 1000 > nowUs) return -1;
        return long(next_++);
    }
    int64_t startUs() const { return startUs_; }

  private:
    int64_t startUs_ = 0;
    size_t next_ = 0;
};

// One line per thing a client sent, for tests that check the wire.
class EventsFile {
  public:
    ~EventsFile();
    bool open(const std::string& path);
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    FILE* file_ = nullptr;
};

// One accepted TCP connection. Protocols derive from it to keep their state.
struct Connection {
    virtual ~Connection() = default;

    os::UniqueFd fd;
    std::vector<uint8_t> in;   // received and not yet consumed by the protocol
    std::vector<uint8_t> out;  // queued for sending; out[0, outSent) is gone
    size_t outSent = 0;
    bool stalled = false;          // the protocol stops reading what the client sends
    bool closeAfterFlush = false;  // close once `out` is sent
    int64_t dueUs = kNeverUs;      // when tick() next wants to run (earlier is fine)
    ScriptTimer script;

    size_t backlog() const { return out.size() - outSent; }
    void send(const uint8_t* data, size_t size) { out.insert(out.end(), data, data + size); }
};

// A UDP socket's sender.
struct Peer {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool operator==(const Peer& other) const;
};

class PollLoop {
  public:
    // The protocol of one simulated device, called on the loop's thread.
    class Device {
      public:
        virtual ~Device() = default;
        // A connection accepted on one of the device's TCP listeners.
        virtual std::unique_ptr<Connection> accepted() { return std::make_unique<Connection>(); }
        // New bytes are in `c.in`; the protocol erases what it used. false closes.
        virtual bool received(Connection& c) = 0;
        // Every round and by `c.dueUs`: scripted events and media. false closes.
        virtual bool tick(Connection&, int64_t /*nowUs*/) { return true; }
        virtual void closed(Connection&) {}
        // One datagram on the device's UDP socket `fd`.
        virtual void datagram(int /*fd*/, const uint8_t*, size_t, const Peer&) {}
        // Every round: device-wide timers (UDP peers). Returns when it is next due.
        virtual int64_t tickDevice(int64_t /*nowUs*/) { return kNeverUs; }
    };

    enum Transport : unsigned { kTcp = 1, kUdp = 2 };

    PollLoop();
    ~PollLoop();
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    // Before start(): listens for `device` on `bind` (a numeric IPv4 or IPv6
    // address) and `port` (0: the kernel chooses) over TCP, UDP or both; with
    // both, the two share one port. The chosen port goes to `*chosen`, the
    // UDP socket (when asked for) to `*udpFd`.
    bool listen(Device& device, const std::string& bind, uint16_t port, unsigned transports,
                uint16_t* chosen, int* udpFd, std::string* error);
    void start(const char* threadName);
    void stop();

  private:
    struct Listener;
    struct UdpSocket;

    void run();
    void acceptOn(Listener& listener);
    bool readFrom(Device& device, Connection& c);
    void readDatagrams(UdpSocket& socket);
    static bool flushOut(Connection& c);

    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<std::unique_ptr<UdpSocket>> udp_;
    std::vector<Device*> devices_;
    std::string threadName_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace vtl::camsim
