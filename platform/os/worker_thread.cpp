/*
 * Runs one body at a time on its own thread. start joins any earlier thread, renews the stop
 * source and lowers the wake event before launching. join moves the thread out under the lock and
 * joins it outside, so requestStop can still take the mutex meanwhile.
 */
#include "platform/os/worker_thread.h"

#include <system_error>

#include "platform/os/thread_name.h"

namespace vtl::os {

bool WorkerThread::start(std::string name, Body body) {
    join();
    std::lock_guard lock(mutex_);
    // A stop_source that has fired cannot be reset, so each start needs a fresh one for its token.
    stop_ = std::stop_source();
    wake_.clear();
    running_ = true;
    try {
        thread_ = std::thread(
            [this, name = std::move(name), body = std::move(body), token = stop_.get_token()] {
                nameThisThread(name);
                body(token);
                running_ = false;
            });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void WorkerThread::requestStop() {
    std::lock_guard lock(mutex_);
    stop_.request_stop();
    wake_.set();
}

void WorkerThread::join() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

bool WorkerThread::started() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable();
}

}  // namespace vtl::os
