#pragma once
// The simulator's devices, grouped by kind. Each kind runs its own thread
// with one event loop for all its devices, so MJPEG cameras, audio channels
// and discovery answers can join the same process as further kinds.

#include <memory>
#include <string>
#include <vector>

namespace vtl::camsim {

struct Endpoint {
    std::string kind;  // "streamer"
    std::string name;
    std::string address;
    uint16_t port = 0;
    // When set, the line printed in place of "KIND NAME listening on ADDRESS:PORT".
    std::string line;
};

class DeviceKind {
  public:
    virtual ~DeviceKind() = default;
    // Opens every listening socket and starts the kind's thread.
    virtual bool start(std::string* error) = 0;
    virtual void stop() = 0;
    virtual std::vector<Endpoint> endpoints() const = 0;
};

class DeviceRegistry {
  public:
    ~DeviceRegistry() { stopAll(); }
    void add(std::unique_ptr<DeviceKind> kind) { kinds_.push_back(std::move(kind)); }
    bool startAll(std::string* error) {
        for (auto& kind : kinds_) {
            if (!kind->start(error)) return false;
        }
        return true;
    }
    void stopAll() {
        for (auto& kind : kinds_)
            kind->stop();
    }
    std::vector<Endpoint> endpoints() const {
        std::vector<Endpoint> all;
        for (const auto& kind : kinds_) {
            auto some = kind->endpoints();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

  private:
    std::vector<std::unique_ptr<DeviceKind>> kinds_;
};

}  // namespace vtl::camsim
