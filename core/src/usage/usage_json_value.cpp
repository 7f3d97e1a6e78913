#include <cmath>

#include "tallymere/core/json_writer.hpp"
#include "tallymere/core/usage_json.hpp"

namespace tallymere {

nlohmann::json usage_window_to_value(const UsageWindow& window) {
    nlohmann::json v = nlohmann::json::object();
    v["used_percent"] = std::isfinite(window.used_percent) ? nlohmann::json(window.used_percent) : nlohmann::json();
    v["resets_at"] = format_rfc3339(window.resets_at);
    v["window_seconds"] = static_cast<std::uint64_t>(window.window_seconds);
    return v;
}

nlohmann::json tool_status_to_value(const ToolStatus& status) {
    nlohmann::json v = nlohmann::json::object();
    v["kind"] = std::string(tool_status_kind_name(status.kind));
    // Ill-formed UTF-8 would make the store's writer throw.
    if (status.kind == ToolStatus::Kind::FetchError) v["message"] = json_io::valid_utf8(status.message);
    return v;
}

void serialize_usage_window_field(nlohmann::json& object, std::string_view key, const UsageWindow& window) {
    object[std::string(key)] = usage_window_to_value(window);
}

void serialize_status_field(nlohmann::json& object, const ToolStatus& status) {
    object["status"] = tool_status_to_value(status);
}

void put_tool_kind_field(nlohmann::json& object, ToolKind tool) { object["tool"] = std::string(tool_kind_name(tool)); }

nlohmann::json tool_usage_to_value(const ToolUsage& u) {
    nlohmann::json v = nlohmann::json::object();
    put_tool_kind_field(v, u.tool);
    v["plan"] = json_io::valid_utf8(u.plan);
    serialize_usage_window_field(v, "five_hour", u.five_hour);
    serialize_usage_window_field(v, "weekly", u.weekly);
    v["limit_reached"] = u.limit_reached;
    serialize_status_field(v, u.status);
    v["fetched_at"] = format_rfc3339(u.fetched_at);
    v["stale"] = u.stale;
    v["partial"] = u.partial;
    v["has_five_hour"] = u.has_five_hour;
    v["has_weekly"] = u.has_weekly;
    return v;
}

}  // namespace tallymere
