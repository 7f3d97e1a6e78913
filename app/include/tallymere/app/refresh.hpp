#pragma once
// The refresh routine and the tasks that run it.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "tallymere/app/app.hpp"
#include "tallymere/app/interval_channel.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere::app {

// Loads the settings, serves the cache while fresh (unless forced) or
// fetches, then sends "usage-updated", sets the tooltip and, after a fetch,
// raises the notifications due. Never fails.
std::vector<ToolUsage> refresh_usage(const AppHandle& app, bool force);

// Refreshes at once, then after every interval; a new interval restarts the
// wait. Ends when the channel closes or a stop is requested.
void poll_loop(const AppHandle& app, IntervalReceiver interval, std::stop_token stop);

// Tray tasks: one refresh, cached or forced; the result is dropped.
void refresh_task(const AppHandle& app);
void forced_refresh_task(const AppHandle& app);

// The list as the JSON array sent to the page.
std::string usage_list_json(const std::vector<ToolUsage>& usages);

// Notification body for one crossed window (0 five-hour, 1 weekly).
std::string notification_body(ToolKind tool, std::uint8_t window, std::uint32_t threshold,
                              double used_percent, bool english);

}  // namespace tallymere::app
