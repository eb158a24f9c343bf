/*
 * Declares a device kind that serves every configured streamer from one PollLoop. `start` reports
 * failure through its error string, `stop` ends serving, and `endpoints` lists where each streamer
 * listens. Bytes received on a connection go through `receivedFrom` and `handleMessage` to the
 * login and command handlers. All streamers share one media cache.
 */
#pragma once
// The simulated MPEG-4 streamers: the streamer protocol on a PollLoop, whose
// one thread serves every streamer's listening socket and connections.

#include <memory>
#include <optional>
#include <vector>

#include "netlib/wire.h"
#include "platform/os/log.h"
#include "tools/camsim/device_registry.h"
#include "tools/camsim/media_loop.h"
#include "tools/camsim/poll_loop.h"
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

    bool receivedFrom(Streamer& streamer, Connection& connection);
    // `nowUs` is in microseconds, while `runScript` and `sendMedia` take milliseconds.
    bool tick(Streamer& streamer, Connection& connection, int64_t nowUs);
    bool handleMessage(Streamer& streamer, Connection& connection, const uint8_t* message,
                       size_t length);
    void handleLogin(Streamer& streamer, Connection& connection,
                     const std::optional<netlib::LoginRequest>& login);
    void handleCommand(Streamer& streamer, Connection& connection, uint32_t command,
                       const uint8_t* data, size_t length);
    bool runScript(Streamer& streamer, Connection& connection, int64_t nowMs);
    void sendMedia(Streamer& streamer, Connection& connection, int64_t nowMs);
    void reloadVideo(Streamer& streamer);
    void sendServerInfo(Streamer& streamer, Connection& connection);

    // Each Streamer is held by `unique_ptr`, so its address stays the same when the vector grows.
    std::vector<std::unique_ptr<Streamer>> streamers_;
    MediaCache cache_;
    PollLoop loop_;
    os::Log log_{"camsim"};
};

}  // namespace vtl::camsim
