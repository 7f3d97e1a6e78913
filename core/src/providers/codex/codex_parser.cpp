#include "tallymere/core/providers/codex_parser.hpp"

#include <limits>
#include <optional>

#include "tallymere/core/json_reader.hpp"

namespace tallymere {

namespace {

using Json = nlohmann::json;

constexpr std::uint32_t five_hour_seconds = 18000;
constexpr std::uint32_t weekly_seconds = 604800;
constexpr std::uint32_t weekly_from = 86400;  // shorter windows are the five-hour kind

struct Slot {
    UsageWindow window;
    bool incomplete = false;
};

const Json* lookup(const Json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

std::uint32_t window_length(const Json* value, std::uint32_t fallback) {
    if (value == nullptr) return fallback;
    if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());  // modulo 2^32
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint32_t>(value->get<std::int64_t>());
    }
    return fallback;
}

std::optional<UtcTime> reset_time(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_unsigned()) {
        const auto n = value->get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return from_unix_seconds(static_cast<std::int64_t>(n));
    }
    if (value->is_number_integer()) return from_unix_seconds(value->get<std::int64_t>());
    return std::nullopt;
}

Slot read_window(const Json& window, std::uint32_t default_length, UtcTime now) {
    Slot slot;
    slot.window.window_seconds = window_length(lookup(window, "limit_window_seconds"), default_length);
    const Json* used = lookup(window, "used_percent");
    if (used != nullptr && used->is_number()) {
        slot.window.used_percent = used->get<double>();
    } else {
        slot.incomplete = true;
    }
    if (const auto reset = reset_time(lookup(window, "reset_at"))) {
        slot.window.resets_at = *reset;
    } else {
        slot.window.resets_at = add_seconds(now, slot.window.window_seconds);
        slot.incomplete = true;
    }
    return slot;
}

}  // namespace

std::expected<ToolUsage, std::string> parse_codex_usage(std::string_view body, UtcTime now, bool five_hour_enabled) {
    const auto root = json_io::parse_json(body);
    if (!root) return std::unexpected(root.error());

    const Json* plan = lookup(*root, "plan_type");
    const Json* rate_limit = lookup(*root, "rate_limit");
    if (rate_limit == nullptr) return std::unexpected(std::string("missing rate_limit"));

    std::optional<Slot> five;
    std::optional<Slot> week;
    const std::pair<std::string_view, std::uint32_t> keys[] = {{"primary_window", five_hour_seconds},
                                                               {"secondary_window", weekly_seconds}};
    for (const auto& [key, default_length] : keys) {
        const Json* window = lookup(*rate_limit, key);
        if (window == nullptr || window->is_null()) continue;
        Slot slot = read_window(*window, default_length, now);
        (slot.window.window_seconds < weekly_from ? five : week) = slot;
    }

    const Json* limit = lookup(*rate_limit, "limit_reached");
    ToolUsage u;
    u.tool = ToolKind::Codex;
    u.plan = plan != nullptr && plan->is_string() ? plan->get<std::string>() : "unknown";
    u.five_hour = five ? five->window : UsageWindow{0.0, add_seconds(now, five_hour_seconds), five_hour_seconds};
    u.weekly = week ? week->window : UsageWindow{0.0, add_seconds(now, weekly_seconds), weekly_seconds};
    u.limit_reached = limit != nullptr && limit->is_boolean() && limit->get<bool>();
    u.status = ToolStatus::ok();
    u.fetched_at = now;
    u.stale = false;
    u.has_five_hour = five_hour_enabled && five.has_value();
    u.has_weekly = week.has_value();
    u.partial = (week && week->incomplete) || (five_hour_enabled && five && five->incomplete);
    return u;
}

}  // namespace tallymere
