#include <gtest/gtest.h>

#include <thread>

#include "tallymere/app/interval_channel.hpp"

namespace tallymere::app {
namespace {

using namespace std::chrono_literals;
using Wake = IntervalReceiver::Wake;

auto soon(std::chrono::milliseconds d) { return std::chrono::steady_clock::now() + d; }

TEST(IntervalChannel, FirstValueIsSeenAndTheWaitElapses) {
    auto [tx, rx] = make_interval_channel(5);
    EXPECT_EQ(rx.take(), 5u);
    EXPECT_EQ(rx.wait_until(soon(20ms), {}), Wake::Elapsed);
}

TEST(IntervalChannel, EverySendWakesAndTheLatestWins) {
    auto [tx, rx] = make_interval_channel(3);
    rx.take();
    EXPECT_TRUE(tx.send(3));  // the same value still counts
    EXPECT_EQ(rx.wait_until(soon(10s), {}), Wake::NewValue);
    EXPECT_EQ(rx.take(), 3u);
    tx.send(10);
    tx.send(15);
    EXPECT_EQ(rx.wait_until(soon(10s), {}), Wake::NewValue);
    EXPECT_EQ(rx.take(), 15u);
    EXPECT_EQ(rx.wait_until(soon(20ms), {}), Wake::Elapsed);
}

TEST(IntervalChannel, SendFromAnotherThreadEndsTheWait) {
    auto [tx, rx] = make_interval_channel(3);
    rx.take();
    std::jthread sender([&tx] {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
    });
    EXPECT_EQ(rx.wait_until(soon(10s), {}), Wake::NewValue);
    EXPECT_EQ(rx.take(), 7u);
}

TEST(IntervalChannel, ClosesWhenTheLastSenderGoes) {
    auto [tx, rx] = make_interval_channel(3);
    rx.take();
    {
        IntervalSender copy = tx;
        tx = IntervalSender{};
        EXPECT_EQ(rx.wait_until(soon(20ms), {}), Wake::Elapsed);
    }
    EXPECT_EQ(rx.wait_until(soon(10s), {}), Wake::Closed);
}

TEST(IntervalChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_interval_channel(3);
    EXPECT_TRUE(tx.send(5));
    { IntervalReceiver gone = std::move(rx); }
    EXPECT_FALSE(tx.send(5));
}

TEST(IntervalChannel, StopRequestEndsTheWait) {
    auto [tx, rx] = make_interval_channel(3);
    rx.take();
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_EQ(rx.wait_until(soon(10s), stop.get_token()), Wake::Stopped);
}

}  // namespace
}  // namespace tallymere::app
