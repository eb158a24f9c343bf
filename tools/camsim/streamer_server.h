#pragma once
// The simulated MPEG-4 streamers: one thread runs a poll loop over every
// streamer's listening socket and connections. Nothing here is shared with
// other threads after start() except the stop flag.

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "netlib/wire.h"
#include "platform/os/log.h"
#include "platform/os/unique_fd.h"
#include "tools/camsim/device_registry.h"
#include "tools/camsim/media_loop.h"
#include "tools/camsim/streamer_config.h"

namespace vtl::camsim {

class StreamerServer final : public DeviceKind {
  public:
    explicit StreamerServer(std::vector<StreamerConfig> configs);
    ~StreamerServer() override;

    bool start(std::string* error) override;
    void stop() override;
    std::vector<Endpoint> endpoints() const override;

  private:
    struct Connection;
    struct Streamer;

    void run();
    void acceptOn(Streamer& streamer);
    // false when the connection must be closed
    bool readFrom(Streamer& streamer, Connection& connection);
    bool handleMessage(Streamer& streamer, Connection& connection, const uint8_t* message,
                       size_t length);
    void handleLogin(Streamer& streamer, Connection& connection,
                     const std::optional<netlib::LoginRequest>& login);
    void handleCommand(Streamer& streamer, Connection& connection, uint32_t command,
                       const uint8_t* data, size_t length);
    bool runScript(Streamer& streamer, Connection& connection, int64_t nowMs);
    void sendMedia(Streamer& streamer, Connection& connection, int64_t nowMs);
    bool flushOut(Connection& connection);
    void reloadVideo(Streamer& streamer);
    void sendServerInfo(Streamer& streamer, Connection& connection);
    void note(Streamer& streamer, const char* format, ...) __attribute__((format(printf, 3, 4)));

    std::vector<std::unique_ptr<Streamer>> streamers_;
    MediaCache cache_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    os::Log log_{"camsim"};
};

}  // namespace vtl::camsim
