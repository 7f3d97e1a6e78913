#include "tallymere/app/refresh.hpp"

#include <future>
#include <optional>

#include "tallymere/app/tooltip.hpp"
#include "tallymere/app/tray.hpp"
#include "tallymere/core/fallback.hpp"
#include "tallymere/core/store.hpp"
#include "tallymere/core/threshold.hpp"
#include "tallymere/core/usage_json.hpp"

namespace tallymere::app {
namespace {

constexpr const char* fallback_claude_version = "2.1.197";

// The stored version, or the probe's result stored first. The probe runs on
// a thread of its own; a probe that throws or cannot start gives the
// fallback version.
std::string obtain_claude_version(App& app) {
    if (auto stored = app.claude_code_version->get()) return *stored;
    std::string probed;
    try {
        probed = std::async(std::launch::async, app.probe_claude_version).get();
    } catch (...) {
        probed = fallback_claude_version;
    }
    return app.claude_code_version->store_first(std::move(probed));
}

// Emits "usage-updated" and sets the tooltip; failures are ignored.
void publish(App& app, const AppConfig& config, const std::vector<ToolUsage>& list) {
    (void)app.shell.emit_event("usage-updated", usage_list_json(list));
    if (!app.shell.has_tray_icon("main")) return;
    (void)app.shell.set_tray_tooltip("main", tooltip_text(list, english_for(app, config.language)));
}

void notify_crossings(App& app, const AppConfig& config, const std::vector<ToolUsage>& list) {
    if (!config.notify_enabled) return;
    auto notified = app.state.get<NotifiedWindowsState>();
    if (!notified) return;
    std::vector<ThresholdAlert> alerts;
    {
        std::lock_guard lock(notified->mutex);
        ThresholdCrossings crossed = threshold_crossings(notified->windows, list, config.notify_threshold);
        notified->windows = std::move(crossed.notified);
        alerts = std::move(crossed.alerts);
    }
    if (alerts.empty()) return;
    const bool english = english_for(app, config.language);
    for (const ThresholdAlert& alert : alerts) {
        (void)app.shell.show_notification(
            app.product_name, notification_body(alert.tool, alert.window, config.notify_threshold, alert.used_percent, english));
    }
}

// The end of a wait of `minutes` minutes of `minute` each, capped far beyond
// any interval the settings allow so that the clock cannot overflow.
std::chrono::steady_clock::time_point deadline_after(std::chrono::nanoseconds minute, std::uint32_t minutes) {
    using clock = std::chrono::steady_clock;
    constexpr auto longest = std::chrono::nanoseconds(std::chrono::hours(24 * 365 * 30));
    const long double wait_ns = static_cast<long double>(minute.count()) * minutes;
    const auto wait = wait_ns >= static_cast<long double>(longest.count())
                          ? longest
                          : std::chrono::nanoseconds(static_cast<std::int64_t>(wait_ns));
    return clock::now() + std::chrono::duration_cast<clock::duration>(wait);
}

}  // namespace

std::string usage_list_json(const std::vector<ToolUsage>& usages) {
    return write_tool_usage_list(usages.data(), usages.size());
}

std::string notification_body(ToolKind tool, std::uint8_t window, std::uint32_t threshold, double used_percent,
                              bool english) {
    const std::string name = tool == ToolKind::Claude ? "Claude" : "Codex";
    const std::string limit = std::to_string(threshold);
    const std::string percent = std::to_string(shown_percent(used_percent));
    if (english) {
        const char* window_name = window == 0 ? "5-hour window" : "weekly window";
        return name + " " + window_name + " exceeded " + limit + "% (" + percent + "%)";
    }
    const char* window_name = window == 0 ? "5時間枠" : "1週間枠";
    return name + " の" + window_name + "が " + limit + "% を超えました（" + percent + "%）";
}

std::vector<ToolUsage> refresh_usage(const AppHandle& handle, bool force) {
    App& app = *handle;
    const AppConfig config = load_config(app.data_folder);
    const UtcTime start = app.clock();
    const std::int64_t span = static_cast<std::int64_t>(config.interval_minutes) * 60;

    auto cache = app.state.get<UsageCache>();
    if (cache) {
        std::optional<std::vector<ToolUsage>> hit;
        {
            std::lock_guard lock(cache->mutex);
            // A cache from "later" than now (the clock went back) has no
            // known age: it is not served as fresh.
            if (cache->entry && !force && cache->entry->last_fetch <= start &&
                whole_seconds_between(cache->entry->last_fetch, start) < span) {
                hit = cache->entry->data;
            }
        }
        if (hit) {
            publish(app, config, *hit);
            return std::move(*hit);
        }
    }

    const std::string version = obtain_claude_version(app);
    FetchResults results = app.fetch(config, version);
    std::vector<ToolUsage> list;
    if (results.claude) list.push_back(std::move(*results.claude));
    if (results.codex) list.push_back(std::move(*results.codex));
    // One write of the store for the whole list.
    list = apply_cache_fallbacks(app.data_folder, std::move(list), app.clock);

    if (cache) {
        UsageCacheEntry entry{list, start};
        std::lock_guard lock(cache->mutex);
        cache->entry = std::move(entry);
    }
    publish(app, config, list);
    notify_crossings(app, config, list);
    return list;
}

void poll_loop(const AppHandle& app, IntervalReceiver interval, std::stop_token stop) {
    (void)refresh_usage(app, false);
    std::uint32_t minutes = interval.take();
    for (;;) {
        switch (interval.wait_until(deadline_after(app->minute, minutes), stop)) {
            case IntervalReceiver::Wake::Elapsed:
                (void)refresh_usage(app, false);
                break;
            case IntervalReceiver::Wake::NewValue:
                minutes = interval.take();
                break;
            case IntervalReceiver::Wake::Closed:
            case IntervalReceiver::Wake::Stopped:
                return;
        }
    }
}

void refresh_task(const AppHandle& app) { (void)refresh_usage(app, false); }

void forced_refresh_task(const AppHandle& app) { (void)refresh_usage(app, true); }

}  // namespace tallymere::app
