#pragma once
// Runs a discovery responder inside a peer namespace: today the stand-in
// lumo_responder built with these tests; any program that answers searches
// and remote scans the same way and writes the same log can take its place.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/testing/net_namespace.h"

extern char** environ;

namespace vtl::discovery::testing {

class Responder {
  public:
    // `args` are the responder's options after "--log FILE".
    Responder(const os::testing::PeerNamespace& peer, std::filesystem::path log,
              const std::vector<std::string>& args)
        : log_(std::move(log)) {
        std::filesystem::remove(log_);
        std::vector<std::string> command = {"nsenter",
                                            "--net=/proc/" + std::to_string(peer.pid()) + "/ns/net",
                                            std::getenv("LUMO_RESPONDER"), "--log", log_.string()};
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : command)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&pid_, "nsenter", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Responder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status;
            ::waitpid(pid_, &status, 0);
        }
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // True once the responder has bound its sockets.
    bool waitReady() const {
        for (int i = 0; i < 500; ++i) {
            if (!lines().empty()) return lines().front() == "ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The requests it got: "<ipv4|ipv6> <type> <argument> <milliseconds>".
    std::vector<std::string> requests() const {
        auto all = lines();
        if (!all.empty()) all.erase(all.begin());
        return all;
    }

  private:
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

    std::filesystem::path log_;
    pid_t pid_ = -1;
};

}  // namespace vtl::discovery::testing
