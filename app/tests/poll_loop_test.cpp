#include <gtest/gtest.h>

#include <thread>

#include "support/test_app.hpp"
#include "tallymere/app/refresh.hpp"

namespace tallymere::app {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// A poll loop on its own thread with its own channel; the test keeps the
// sending end. Minutes last 10 ms.
struct Polling {
    TestApp t;
    std::optional<IntervalSender> sender;
    std::jthread loop;

    explicit Polling(std::uint32_t minutes, std::function<FetchResults(const AppConfig&)> answer = {}) {
        t.app->minute = 10ms;
        if (answer) t.answer = std::move(answer);
        auto [tx, rx] = make_interval_channel(minutes);
        sender = std::move(tx);
        loop = std::jthread([app = t.app, rx = std::move(rx)](std::stop_token stop) mutable {
            poll_loop(app, std::move(rx), stop);
        });
    }
    std::size_t refreshes() const { return t.shell.events().size(); }
    std::chrono::steady_clock::duration gap(std::size_t i) const {
        auto e = t.shell.events();
        return e.at(i + 1).at - e.at(i).at;
    }
};

TEST(PollLoop, RefreshesAtOnceThenEveryInterval) {
    Polling p(3);
    ASSERT_TRUE(p.t.shell.wait_for_events(3));
    EXPECT_GE(p.gap(0), 30ms);
    EXPECT_GE(p.gap(1), 30ms);
}

TEST(PollLoop, ANewValueRestartsTheWaitWithoutARefresh) {
    Polling p(20);  // 200 ms
    ASSERT_TRUE(p.t.shell.wait_for_events(1));
    std::this_thread::sleep_for(100ms);
    p.sender->send(20);  // the same length: the wait still starts again
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(p.refreshes(), 1u) << "a send makes no refresh of its own";
    ASSERT_TRUE(p.t.shell.wait_for_events(2));
    EXPECT_GE(p.gap(0), 300ms) << "100 ms before the send, then a whole 200 ms";
}

TEST(PollLoop, ANewLengthTakesOverFromTheSend) {
    Polling p(500);  // 5 s: the test would time out on it
    ASSERT_TRUE(p.t.shell.wait_for_events(1));
    p.sender->send(2);
    ASSERT_TRUE(p.t.shell.wait_for_events(3, 3s));
    EXPECT_GE(p.gap(1), 20ms);
}

TEST(PollLoop, AValueSentDuringARefreshIsTakenWhenItEnds) {
    std::atomic<bool> slow{true};
    Polling p(500, [&](const AppConfig&) {
        if (slow.exchange(false)) std::this_thread::sleep_for(100ms);
        return FetchResults{};
    });
    std::this_thread::sleep_for(30ms);  // inside the first refresh
    p.sender->send(1);
    ASSERT_TRUE(p.t.shell.wait_for_events(2, 3s));
    EXPECT_GE(p.gap(0), 10ms);
}

TEST(PollLoop, EndsWhenTheSenderIsGone) {
    Polling p(500);
    ASSERT_TRUE(p.t.shell.wait_for_events(1));
    p.sender.reset();
    p.loop.join();  // no stop request: only the closing can end it
    EXPECT_EQ(p.refreshes(), 1u);
}

}  // namespace
}  // namespace tallymere::app
