#pragma once
// The connection test: logs in once with a session of its own to learn the
// camera's model, name and stream format before a graph is built, and posts
// the outcome as one result code.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "filters/netsource/stream_state.h"

namespace vtl::netsource {

class ConnectionTest {
  public:
    static constexpr int kPollIntervalMs = 5;

    // Receives the result code on the test's thread: 32920 logged in (the
    // stream state is filled in), 32915/32916 refused, 32775/32776 could
    // not connect (after one retry), 32921 stopped.
    using Report = std::function<void(int32_t code)>;

    explicit ConnectionTest(SharedStreamState& state) : state_(state) {}
    ~ConnectionTest() { stop(); }
    ConnectionTest(const ConnectionTest&) = delete;
    ConnectionTest& operator=(const ConnectionTest&) = delete;

    // Does nothing while a test runs.
    void start(const ConnectionSettings& settings, Report report);
    // Asks the test to stop and waits for its thread.
    void stop();
    bool running() const { return running_.load(); }

  private:
    void run(ConnectionSettings settings, Report report);

    SharedStreamState& state_;
    std::mutex threadMutex_;  // guards thread_
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

}  // namespace vtl::netsource
