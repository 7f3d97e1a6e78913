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
    out.push_back('{');
    write_key(out, "kind");
    out.push_back('"');
    out.append(tool_status_kind_name(status.kind));
    out.push_back('"');
    if (status.kind == ToolStatus::Kind::FetchError) {
        out.push_back(',');
        write_key(out, "message");
        json_io::write_string(out, status.message);
    }
    out.push_back('}');
}

void write_status_entry(const ToolStatus& status, std::string& out) {
    write_key(out, "status");
    write_tool_status(status, out);
}

void write_usage_window(const UsageWindow& window, std::string& out) {
    out.push_back('{');
    write_key(out, "used_percent");
    json_io::write_float(out, window.used_percent);
    out.push_back(',');
    write_key(out, "resets_at");
    json_io::write_string(out, format_rfc3339(window.resets_at));
    out.push_back(',');
    write_key(out, "window_seconds");
    json_io::write_unsigned(out, window.window_seconds);
    out.push_back('}');
}

void write_tool_usage(const ToolUsage& u, std::string& out) {
    out.push_back('{');
    write_key(out, "tool");
    write_tool_kind(u.tool, out);
    out.push_back(',');
    write_key(out, "plan");
    json_io::write_string(out, u.plan);
    out.push_back(',');
    write_key(out, "five_hour");
    write_usage_window(u.five_hour, out);
    out.push_back(',');
    write_key(out, "weekly");
    write_usage_window(u.weekly, out);
    out.push_back(',');
    write_key(out, "limit_reached");
    write_bool(out, u.limit_reached);
    out.push_back(',');
    write_status_entry(u.status, out);
    out.push_back(',');
    write_key(out, "fetched_at");
    json_io::write_string(out, format_rfc3339(u.fetched_at));
    out.push_back(',');
    write_key(out, "stale");
    write_bool(out, u.stale);
    out.push_back(',');
    write_key(out, "partial");
    write_bool(out, u.partial);
    out.push_back(',');
    write_key(out, "has_five_hour");
    write_bool(out, u.has_five_hour);
    out.push_back(',');
    write_key(out, "has_weekly");
    write_bool(out, u.has_weekly);
    out.push_back('}');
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
