/*
 * Checks that work from other threads reaches the UI thread in order. This covers graph
 * notifications raised on worker threads, codes posted to a WindowHost's target, calls posted with
 * postToUiThread, and events passed through an EventForwarder. Each test finishes its worker
 * threads first, then pumps the main event loop with pumpUntil until every expected item is
 * counted. A separate test keeps a host's target alive after the host is destroyed and checks that
 * nothing posted to it reaches the callback.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <map>
#include <thread>

#include "platform/graph/base_filter.h"
#include "platform/graph/graph.h"
#include "platform/qt/ui_thread.h"
#include "platform/qt/window_host.h"

namespace vtl::qt {
namespace {

using com::operator""_guid;

// Runs the UI thread's event loop until `done` or 5 s.
template <class Done>
bool pumpUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Checking once more after the loop counts a condition met during the last pump. The 5000 ms
    // cap keeps a lost message from hanging the test.
    return done();
}

class Reporter final : public graph::BaseFilter {
  public:
    Reporter() : BaseFilter("{6B2C0003-0000-4000-8000-000000000001}"_guid, "reporter") {}
    using BaseFilter::notify;
};

// These are two distinct message ids that the callback tells apart.
constexpr uint32_t kGraphNotify = 1025;
constexpr uint32_t kConnectionTest = 0x2B10;

TEST(WindowHost, GraphNotificationsAndPostedCodesArriveOnTheUiThreadInOrder) {
    auto graph = graph::createGraph();
    auto reporter = com::makeObject<Reporter>();
    graph->AddFilter(reporter.get(), "reporter");

    std::map<intptr_t, std::vector<intptr_t>> notifications;
    std::vector<intptr_t> testResults;
    bool offThread = false;
    WindowHost host([&](uint32_t message, intptr_t wparam, intptr_t) {
        offThread |= !onUiThread();
        if (message == kGraphNotify) {
            graph::GraphEvent event;
            // A timeout of 0 drains every event queued so far. Events are grouped by p2, the
            // sending thread's index, and p1 is the running count i.
            while (graph->GetEvent(&event, 0) == com::S_OK) {
                notifications[event.p2()].push_back(event.p1());
            }
        } else if (message == kConnectionTest) {
            testResults.push_back(wparam);
        }
    });
    graph->SetNotifyTarget(host.target(), kGraphNotify, 0);

    constexpr int kThreads = 3, kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                reporter->notify(32779, i, t);
        });
    }
    threads.emplace_back([&] {
        for (intptr_t code : {32915, 32920, 32921})
            host.target()->postMessage(kConnectionTest, code, 0);
    });
    for (auto& th : threads)
        th.join();

    ASSERT_TRUE(pumpUntil([&] {
        size_t total = testResults.size();
        for (auto& [t, list] : notifications)
            total += list.size();
        // Expects 3 × 300 notifications plus 3 posted codes, 903 in all.
        return total == kThreads * kEach + 3;
    }));
    EXPECT_FALSE(offThread);
    EXPECT_EQ(testResults, (std::vector<intptr_t>{32915, 32920, 32921}));
    // Order is checked within each thread only, since the three threads interleave.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(notifications[t].size(), size_t{kEach});
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(notifications[t][i], i);
    }
    // This stops the graph from posting to the host's target before the host, declared after the
    // graph, is destroyed at scope end.
    graph->SetNotifyTarget(nullptr, 0, 0);
}

TEST(WindowHost, MessagesForAHostThatIsGoneAreDropped) {
    com::ComPtr<com::MessageTarget> target;
    int received = 0;
    {
        WindowHost host([&](uint32_t, intptr_t, intptr_t) { ++received; });
        target = host.target();
        target->postMessage(kConnectionTest, 32920, 0);
    }  // gone before the UI thread ran
    // This message is posted after the host is gone, and the earlier one was still queued when it
    // went; neither may reach the callback.
    target->postMessage(kConnectionTest, 32921, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, 0);
}

TEST(UiThread, PostedCallsAndForwardedEventsRunOnTheUiThread) {
    std::atomic<bool> ran{false};
    bool onUi = false;
    std::thread([&] {
        EXPECT_FALSE(onUiThread());
        // The call is posted from a worker thread, so onUiThread inside it must report the UI
        // thread.
        EXPECT_TRUE(postToUiThread([&] {
            onUi = onUiThread();
            ran = true;
        }));
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onUi);

    std::vector<int32_t> fired;
    auto handlers = com::makeObject<com::EventHandlers>();
    handlers->on(11, [&](std::span<const com::Variant> args) {
        EXPECT_TRUE(onUiThread());
        fired.push_back(args[0].toInt32());
    });
    // Events fired on the worker thread are handed to the UI poster, so the handler sees all ten
    // in firing order on the UI thread.
    auto forwarder = com::makeObject<com::EventForwarder>(handlers, uiPoster());
    std::thread([&] {
        for (int32_t i = 0; i < 10; ++i) {
            com::Variant arg(i);
            forwarder->fire(11, {&arg, 1});
        }
    }).join();
    ASSERT_TRUE(pumpUntil([&] { return fired.size() == 10; }));
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(fired[i], i);
}

}  // namespace
}  // namespace vtl::qt

int main(int argc, char** argv) {
    // A QCoreApplication is enough, because these tests create no widgets.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
