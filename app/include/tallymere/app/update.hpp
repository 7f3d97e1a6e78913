#pragma once
// The update flow: the loop that checks the feed, downloads and announces a
// newer release, the tray's announcement of a held update, and the install.
#include <expected>
#include <stop_token>
#include <string>

#include "tallymere/app/app.hpp"

namespace tallymere::app {

// Starts the update loop detached.
void spawn_update_check(const AppHandle& app);

// Waits update_first_wait, then runs a cycle every update_period after the
// previous one has ended. Returns only when a stop is requested.
void update_check_loop(const AppHandle& app, std::stop_token stop);

// One check: obtain the service, check, download unless the version is the
// one held, store it, send "update-ready" and put the tray's "update" item
// first. Every step is logged; nothing fails outward.
void run_update_cycle(const AppHandle& app);

// Sends "update-ready" again for the held update, if any.
void announce_pending_update(const AppHandle& app);

// The service's install of a copy of a held update.
std::expected<void, std::string> install_held_update(App& app, const PendingUpdate& update);

// Writes one "[updater] " line, line break included, to standard error.
void write_updater_line(const std::string& line);

}  // namespace tallymere::app
