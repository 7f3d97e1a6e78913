#include "tallymere/core/providers/claude_parser.hpp"

#include "tallymere/core/json_reader.hpp"

namespace tallymere {

namespace {

constexpr std::uint32_t five_hour_seconds = 18000;
constexpr std::uint32_t weekly_seconds = 604800;

// Key look-ups find something in objects only.
const nlohmann::json* lookup(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

}  // namespace

ParsedWindow parse_claude_window(const nlohmann::json& root, std::string_view key, std::uint32_t length, UtcTime now) {
    const UtcTime fallback_reset = add_seconds(now, length);
    const nlohmann::json* window = lookup(root, key);
    if (window == nullptr) return {UsageWindow{0.0, fallback_reset, length}, true};

    ParsedWindow out{UsageWindow{0.0, fallback_reset, length}, false};
    const nlohmann::json* utilization = lookup(*window, "utilization");
    if (utilization != nullptr && utilization->is_number()) {
        out.window.used_percent = utilization->get<double>();
    } else {
        out.incomplete = true;
    }
    const nlohmann::json* resets_at = lookup(*window, "resets_at");
    std::optional<UtcTime> reset;
    if (resets_at != nullptr && resets_at->is_string()) reset = parse_rfc3339(resets_at->get_ref<const std::string&>());
    if (reset) {
        out.window.resets_at = *reset;
    } else {
        out.incomplete = true;
    }
    return out;
}

std::expected<ToolUsage, std::string> parse_claude_usage(std::string_view body, const std::string& plan, UtcTime now) {
    const auto root = json_io::parse_json(body);
    if (!root) return std::unexpected(root.error());
    if (lookup(*root, "five_hour") == nullptr && lookup(*root, "seven_day") == nullptr) {
        return std::unexpected(std::string("no usage windows in response"));
    }
    const ParsedWindow five = parse_claude_window(*root, "five_hour", five_hour_seconds, now);
    const ParsedWindow week = parse_claude_window(*root, "seven_day", weekly_seconds, now);

    ToolUsage u;
    u.tool = ToolKind::Claude;
    u.plan = plan;
    u.five_hour = five.window;
    u.weekly = week.window;
    u.limit_reached = five.window.used_percent >= 100.0 || week.window.used_percent >= 100.0;
    u.status = ToolStatus::ok();
    u.fetched_at = now;
    u.stale = false;
    u.partial = five.incomplete || week.incomplete;
    u.has_five_hour = true;
    u.has_weekly = true;
    return u;
}

}  // namespace tallymere
