#pragma once
// One worker thread of a source: started, asked to stop, joined. The body
// gets a stop token, which ends its waits on condition variables
// (std::condition_variable_any), and a body that sleeps in poll() watches
// wakeFd(), which a stop raises as well. Start, stop and join come from the
// owner's threads, never from the body itself.

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/os/wake_event.h"

namespace vtl::os {

class WorkerThread {
  public:
    using Body = std::function<void(std::stop_token)>;

    WorkerThread() = default;
    ~WorkerThread() { stop(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `body` on a new thread named `name`. A previous thread is joined
    // first, so its body must have returned or been asked to stop. False
    // when no thread could be started.
    bool start(std::string name, Body body);
    // Fires the stop token and raises the wake event; does not wait.
    void requestStop();
    // Waits for the thread to end.
    void join();
    // requestStop() and join().
    void stop() {
        requestStop();
        join();
    }

    // A thread was started and not joined yet.
    bool started() const;
    // The body has not returned yet.
    bool running() const { return running_.load(); }

    int wakeFd() const { return wake_.fd(); }
    // The body lowers the wake event after it woke.
    void clearWake() { wake_.clear(); }

  private:
    mutable std::mutex mutex_;  // guards thread_ and stop_; never held while joining
    std::thread thread_;
    std::stop_source stop_;
    std::atomic<bool> running_{false};
    WakeEvent wake_;
};

}  // namespace vtl::os
