#include "tallymere/app/update.hpp"

#include "tasks.hpp"

namespace tallymere::app {

void spawn_update_check(const AppHandle& app) {
    start_task(app, [](const AppHandle& a, std::stop_token stop) { update_check_loop_stub(a, stop); });
}

void update_check_loop_stub(const AppHandle&, std::stop_token) {}

void announce_pending_update_stub(const AppHandle&) {}

std::expected<void, std::string> install_update_unavailable(const PendingUpdate&) {
    return std::unexpected(std::string("installing updates is not available on this build"));
}

}  // namespace tallymere::app
