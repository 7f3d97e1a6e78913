#pragma once
// A latest-value channel of interval minutes: the receiver sees only the
// newest value sent; it is closed once every sending end is gone.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace tallymere::app {

namespace detail {
struct IntervalChannelCore {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::uint32_t value = 0;
    std::uint64_t version = 0;  // counts sends
    bool closed = false;        // every sender gone
    bool receiver_gone = false;
};
// Closes the channel when the last sender copy is dropped.
struct SenderLife {
    explicit SenderLife(std::shared_ptr<IntervalChannelCore> c) : core(std::move(c)) {}
    SenderLife(const SenderLife&) = delete;
    SenderLife& operator=(const SenderLife&) = delete;
    ~SenderLife();
    std::shared_ptr<IntervalChannelCore> core;
};
}  // namespace detail

class IntervalSender {
public:
    // False when the receiving end is gone.
    bool send(std::uint32_t minutes) const;

private:
    friend std::pair<IntervalSender, class IntervalReceiver> make_interval_channel(std::uint32_t);
    std::shared_ptr<detail::SenderLife> life_;
};

class IntervalReceiver {
public:
    IntervalReceiver(IntervalReceiver&&) = default;
    IntervalReceiver& operator=(IntervalReceiver&&) = default;
    ~IntervalReceiver();

    // The newest value; marks it as seen.
    std::uint32_t take();

    enum class Wake { Elapsed, NewValue, Closed, Stopped };
    // Waits until `deadline`, an unseen value, the channel's closing or a stop
    // request, whichever comes first. When the deadline has passed and a new
    // value is there too, either may win.
    Wake wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop);

private:
    friend std::pair<IntervalSender, IntervalReceiver> make_interval_channel(std::uint32_t);
    explicit IntervalReceiver(std::shared_ptr<detail::IntervalChannelCore> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::IntervalChannelCore> core_;
    std::uint64_t seen_ = 0;
};

// A channel whose first value is `first` (already seen by the receiver's
// first take()).
std::pair<IntervalSender, IntervalReceiver> make_interval_channel(std::uint32_t first);

}  // namespace tallymere::app
