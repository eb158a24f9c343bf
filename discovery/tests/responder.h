#pragma once
// Runs the simulator's discovery answers inside a peer namespace for the
// namespace tests: one simulated streamer per "--device NAME:MODEL:AUDIO[:DELAYMS]"
// (MODEL 4 or 7), remote scans on "--scan-port P", "--fault KIND" in every
// answer, and every request the simulator gets read back from its events file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/testing/net_namespace.h"
#include "tools/camsim/testing/camsim_process.h"

namespace vtl::discovery::testing {

class Responder {
  public:
    Responder(const os::testing::PeerNamespace& peer, std::filesystem::path log,
              const std::vector<std::string>& args)
        : log_(std::move(log)) {
        std::filesystem::remove(log_);
        std::vector<std::string> camsim;
        std::string discovery = "bind=0.0.0.0,bind6=::,events-file=" + log_.string();
        for (size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--fault") {
                discovery += ",fault=" + args[i + 1];
                continue;
            }
            if (args[i] == "--scan-port") {
                discovery += ",scan-port=" + args[i + 1];
                continue;
            }
            char name[64] = {};
            int model = 4, audio = 1, delayMs = 0;
            if (args[i] != "--device" ||
                std::sscanf(args[i + 1].c_str(), "%63[^:]:%d:%d:%d", name, &model, &audio,
                            &delayMs) < 3 ||
                (model != 4 && model != 7)) {
                return;  // not a device the simulator serves: waitReady() fails
            }
            camsim.push_back("--streamer");
            camsim.push_back(std::string(name) + (model == 7 ? ",model=R24C" : ",model=R22C") +
                             (audio ? "" : ",audio=none"));
            if (delayMs) discovery += ",delay." + std::string(name) + "=" + std::to_string(delayMs);
        }
        camsim.push_back("--discovery");
        camsim.push_back(discovery);
        process_ = std::make_unique<camsim::testing::CamsimProcess>(
            camsim, std::vector<std::string>{
                        "nsenter", "--net=/proc/" + std::to_string(peer.pid()) + "/ns/net"});
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // True once the simulator has bound its sockets.
    bool waitReady() const { return process_ && process_->port("lumo-search") != 0; }
    // The requests it got: "<ipv4|ipv6> <type> <argument> <milliseconds>".
    std::vector<std::string> requests() const {
        std::vector<std::string> result;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

  private:
    std::filesystem::path log_;
    std::unique_ptr<camsim::testing::CamsimProcess> process_;
};

}  // namespace vtl::discovery::testing
