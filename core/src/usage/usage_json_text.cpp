#include "tallymere/core/json_writer.hpp"
#include "tallymere/core/usage_json.hpp"

namespace tallymere {

using json_io::write_bool;
using json_io::write_key;

std::string_view tool_kind_name(ToolKind tool) { return tool == ToolKind::Codex ? "codex" : "claude"; }

std::string_view tool_status_kind_name(ToolStatus::Kind kind) {
    switch (kind) {
        case ToolStatus::Kind::Ok: return "ok";
        case ToolStatus::Kind::AuthExpired: return "auth_expired";
        case ToolStatus::Kind::NotInstalled: return "not_installed";
        case ToolStatus::Kind::RateLimited: return "rate_limited";
        case ToolStatus::Kind::FetchError: return "fetch_error";
    }
    return "ok";
}

void write_tool_kind(ToolKind tool, std::string& out) {
    out.push_back('"');
    out.append(tool_kind_name(tool));
    out.push_back('"');
}

void write_tool_status(const ToolStatus& status, std::string& out) {
    json_io::ObjectWriter o(out);
    json_io::write_string(o.member("kind"), tool_status_kind_name(status.kind));
    if (status.kind == ToolStatus::Kind::FetchError) json_io::write_string(o.member("message"), status.message);
}

void write_status_entry(const ToolStatus& status, std::string& out) {
    write_key(out, "status");
    write_tool_status(status, out);
}

void write_usage_window(const UsageWindow& window, std::string& out) {
    json_io::ObjectWriter o(out);
    json_io::write_float(o.member("used_percent"), window.used_percent);
    json_io::write_string(o.member("resets_at"), format_rfc3339(window.resets_at));
    json_io::write_unsigned(o.member("window_seconds"), window.window_seconds);
}

void write_tool_usage(const ToolUsage& u, std::string& out) {
    json_io::ObjectWriter o(out);
    write_tool_kind(u.tool, o.member("tool"));
    json_io::write_string(o.member("plan"), u.plan);
    write_usage_window(u.five_hour, o.member("five_hour"));
    write_usage_window(u.weekly, o.member("weekly"));
    write_bool(o.member("limit_reached"), u.limit_reached);
    write_status_entry(u.status, o.next());
    json_io::write_string(o.member("fetched_at"), format_rfc3339(u.fetched_at));
    write_bool(o.member("stale"), u.stale);
    write_bool(o.member("partial"), u.partial);
    write_bool(o.member("has_five_hour"), u.has_five_hour);
    write_bool(o.member("has_weekly"), u.has_weekly);
}

std::string write_tool_usage_list(const ToolUsage* first, std::size_t count) {
    std::string out = "[";
    for (std::size_t k = 0; k < count; ++k) {
        if (k != 0) out.push_back(',');
        write_tool_usage(first[k], out);
    }
    out.push_back(']');
    return out;
}

}  // namespace tallymere
