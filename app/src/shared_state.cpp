#include "tallymere/app/shared_state.hpp"

namespace tallymere::app {

PendingUpdateSlot new_pending_update_slot() { return {std::make_shared<PendingUpdateCell>()}; }

std::optional<std::string> ClaudeCodeVersion::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

std::string ClaudeCodeVersion::store_first(std::string version) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = std::move(version);
    return *value_;
}

std::shared_ptr<ClaudeCodeVersion> process_claude_code_version() {
    static const auto version = std::make_shared<ClaudeCodeVersion>();
    return version;
}

}  // namespace tallymere::app
