#pragma once
// The discovery engine behind the four exports. `Lumo` is the registration
// (at most one callback at a time); while a callback is registered a
// `Listener` owns the two sockets and the library thread that receives
// answers, paces the IPv6 requests and closes the sockets when the listening
// window ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "discovery/answer.h"
#include "discovery/lumom.h"
#include "discovery/network.h"
#include "platform/os/unique_fd.h"
#include "platform/os/wake_event.h"

namespace vtl::discovery {

struct Config {
    uint16_t ipv4ListenPort = 32153;
    uint16_t ipv4SearchPort = 32154;  // to 255.255.255.255
    uint16_t ipv6ListenPort = 32156;
    uint16_t ipv6SearchPort = 32155;  // to ff02::1 on each listed interface
    std::chrono::milliseconds listeningWindow{5000};
    std::chrono::milliseconds ipv6Pacing{100};
    Resolver resolve = resolveWithSystem;
    std::function<std::vector<unsigned>()> ipv6Interfaces = ipv6SearchInterfacesOfSystem;
};

class Listener {
  public:
    // Builds the IPv6 interface list and starts the thread; throws
    // std::system_error when the thread or its wake event cannot be had.
    Listener(const Config& config, LumoNotifyFn notify, void* context);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int search(int argument);
    int remoteScan(const char* host, int port);
    // Ends the listener without waiting: no further answer is delivered once
    // the callback running now (if any) returns.
    void stop();
    void join();
    bool onOwnThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    using Clock = std::chrono::steady_clock;

    void run();
    int openSocketsLocked();
    void closeSocketsLocked();
    void sendPacedLocked(Clock::time_point now);
    void drain(int fd, Family family);

    const Config config_;
    const LumoNotifyFn notify_;
    void* const context_;
    const std::vector<unsigned> ipv6Interfaces_;
    os::WakeEvent wake_;
    // Only the listener thread receives into it.
    std::vector<uint8_t> datagram_ = std::vector<uint8_t>(kMaxAnswerSize);
    std::atomic<bool> stopping_{false};

    // mutex_ guards the sockets and the schedule below. Callers' threads open
    // the sockets and send their requests; the library thread sends the paced
    // IPv6 requests and is the only one that closes the sockets, so it reads
    // from the descriptors it took under the lock without holding it. Nobody
    // calls the callback while holding it.
    std::mutex mutex_;
    os::UniqueFd ipv4_;
    os::UniqueFd ipv6_;
    std::optional<Clock::time_point> closeAt_;  // end of the listening window
    size_t pacedNext_ = 0;                      // next entry of ipv6Interfaces_ to send on
    size_t pacedEnd_ = 0;                       // pacedNext_ == pacedEnd_: nothing to send
    Clock::time_point pacedAt_;
    std::array<uint8_t, kRequestSize> pacedRequest_{};

    std::thread thread_;  // last: starts once everything above exists
};

class Lumo {
  public:
    explicit Lumo(Config config = {}) : config_(std::move(config)) {}
    // Unloading: the registration ends and every thread is joined.
    ~Lumo();
    Lumo(const Lumo&) = delete;
    Lumo& operator=(const Lumo&) = delete;

    int setNotify(LumoNotifyFn notify, void* context);
    int release();
    int search(int argument);
    int remoteScan(const char* host, int port);

  private:
    std::shared_ptr<Listener> active();
    // Joins the listeners released from inside their own callback, except the
    // caller's own.
    void joinRetired();

    const Config config_;
    // lock_ guards active_ and retired_. It is held only to look at or swap
    // them, never while joining or calling out, so the callback may call in.
    std::mutex lock_;
    std::shared_ptr<Listener> active_;
    std::vector<std::shared_ptr<Listener>> retired_;
};

}  // namespace vtl::discovery
