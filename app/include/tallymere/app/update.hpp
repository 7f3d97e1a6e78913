#pragma once
// The update flow as far as this build has it: the pending slot exists and
// stays empty, since no update loop fills it yet.
#include <expected>
#include <stop_token>
#include <string>

#include "tallymere/app/app.hpp"

namespace tallymere::app {

// Starts the update loop detached.
void spawn_update_check(const AppHandle& app);

// Stand-in for the update loop: checks nothing and ends.
void update_check_loop_stub(const AppHandle& app, std::stop_token stop);

// Stand-in for the tray's announcement: this build never holds an update to
// announce.
void announce_pending_update_stub(const AppHandle& app);

// The install hook of this build: always fails.
std::expected<void, std::string> install_update_unavailable(const PendingUpdate& update);

}  // namespace tallymere::app
