#include "tallymere/app/interval_channel.hpp"

#include <random>

namespace tallymere::app {

detail::SenderLife::~SenderLife() {
    {
        std::lock_guard lock(core->mutex);
        core->closed = true;
    }
    core->changed.notify_all();
}

bool IntervalSender::send(std::uint32_t minutes) const {
    if (!life_) return false;
    auto& core = *life_->core;
    {
        std::lock_guard lock(core.mutex);
        if (core.receiver_gone) return false;
        core.value = minutes;
        ++core.version;
    }
    core.changed.notify_all();
    return true;
}

IntervalReceiver::~IntervalReceiver() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->receiver_gone = true;
}

std::uint32_t IntervalReceiver::take() {
    std::lock_guard lock(core_->mutex);
    seen_ = core_->version;
    return core_->value;
}

IntervalReceiver::Wake IntervalReceiver::wait_until(std::chrono::steady_clock::time_point deadline,
                                                    std::stop_token stop) {
    thread_local std::minstd_rand coin{std::random_device{}()};
    std::unique_lock lock(core_->mutex);
    for (;;) {
        bool fresh = core_->version != seen_;
        bool elapsed = std::chrono::steady_clock::now() >= deadline;
        if (fresh && elapsed) return (coin() & 1) ? Wake::NewValue : Wake::Elapsed;
        if (fresh) return Wake::NewValue;
        if (elapsed) return Wake::Elapsed;
        if (core_->closed) return Wake::Closed;
        if (stop.stop_requested()) return Wake::Stopped;
        core_->changed.wait_until(lock, stop, deadline,
                                  [this] { return core_->version != seen_ || core_->closed; });
    }
}

std::pair<IntervalSender, IntervalReceiver> make_interval_channel(std::uint32_t first) {
    auto core = std::make_shared<detail::IntervalChannelCore>();
    core->value = first;
    IntervalSender sender;
    sender.life_ = std::make_shared<detail::SenderLife>(core);
    return {std::move(sender), IntervalReceiver(std::move(core))};
}

}  // namespace tallymere::app
