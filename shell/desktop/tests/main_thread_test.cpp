#include "main_thread.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

using tallymere::desktop::MainThread;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` is set (or a generous limit passes).
void spin_until(const std::atomic<bool>& done) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace

TEST(MainThread, WorkerWaitsUntilTheWorkRanOnTheMainThread) {
    MainThread main;
    const auto main_id = QThread::currentThread();
    std::atomic<bool> done = false;
    QThread* ran_on = nullptr;
    int value = 0;
    bool ran = false;
    int seen_after_return = -1;
    std::thread worker([&] {
        ran = main.run_and_wait([&] {
            ran_on = QThread::currentThread();
            value = 42;
        });
        seen_after_return = value;
        done = true;
    });
    spin_until(done);
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ran_on, main_id);
    EXPECT_EQ(seen_after_return, 42);
}

TEST(MainThread, OnTheMainThreadWorkRunsAtOnce) {
    MainThread main;
    int calls = 0;
    EXPECT_TRUE(main.run_and_wait([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    main.post([&] { ++calls; });
    EXPECT_EQ(calls, 2);
}

TEST(MainThread, PostFromAWorkerReturnsBeforeTheWorkRuns) {
    MainThread main;
    std::atomic<int> calls = 0;
    // The main thread handles no events while the worker runs: a waiting post would hang here.
    std::thread([&] { main.post([&] { ++calls; }); }).join();
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(MainThread, ClosingLetsWaitingWorkersGoAndRefusesLaterWork) {
    MainThread main;
    std::atomic<int> calls = 0;
    std::atomic<bool> started = false;
    bool first = true;
    std::thread worker([&] {
        started = true;
        first = main.run_and_wait([&] { ++calls; });
    });
    while (!started) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    main.close();  // the event loop "ended" without ever running the request
    worker.join();
    EXPECT_FALSE(first);
    bool later = true;
    std::thread([&] { later = main.run_and_wait([&] { ++calls; }); }).join();
    EXPECT_FALSE(later);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
