#include "platform/os/worker_thread.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vtl::os {
namespace {

// A stop ends both kinds of wait a body may be in: a condition variable
// that takes the stop token, and a poll on the wake descriptor.
TEST(WorkerThreadTest, StopEndsConditionAndPollWaits) {
    WorkerThread worker;
    std::mutex mutex;
    std::condition_variable_any never;
    bool wokeFromCondition = false;
    ASSERT_TRUE(worker.start("vtl-test", [&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        wokeFromCondition = !never.wait(lock, stop, [] { return false; });
    }));
    worker.stop();
    EXPECT_TRUE(wokeFromCondition);
    EXPECT_FALSE(worker.running());

    // The body sleeps in poll() without a timeout: only the wake event ends it.
    std::atomic<bool> polling{false};
    int woken = 0;
    ASSERT_TRUE(worker.start("vtl-test", [&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd fd{worker.wakeFd(), POLLIN, 0};
            polling = true;
            woken += ::poll(&fd, 1, -1);
            worker.clearWake();
        }
    }));
    while (!polling)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.stop();
    EXPECT_EQ(woken, 1);
}

TEST(WorkerThreadTest, ABodyThatReturnsByItselfCanBeStartedAgain) {
    WorkerThread worker;
    int runs = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(worker.start("vtl-test", [&](std::stop_token) { ++runs; }));
        worker.join();
        EXPECT_FALSE(worker.running());
    }
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(worker.started());
}

}  // namespace
}  // namespace vtl::os
