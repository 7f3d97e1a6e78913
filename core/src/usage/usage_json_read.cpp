#include <array>

#include "tallymere/core/json_value_read.hpp"
#include "tallymere/core/usage_json.hpp"

namespace tallymere {

namespace {

using Json = nlohmann::json;
using Error = std::unexpected<std::string>;

constexpr std::array<std::string_view, 11> usage_keys = {
    "tool", "plan", "five_hour", "weekly", "limit_reached", "status",
    "fetched_at", "stale", "partial", "has_five_hour", "has_weekly"};
constexpr std::size_t usage_required = 7;  // the rest default to false, false, true, true

constexpr std::array<std::string_view, 3> window_keys = {"used_percent", "resets_at", "window_seconds"};

constexpr std::string_view expect_tool_usage_seq = "struct ToolUsage with 11 elements";
constexpr std::string_view expect_usage_window_seq = "struct UsageWindow with 3 elements";
constexpr std::string_view expect_unit_variant = "unit variant";

template <typename T>
std::optional<std::string> take(T& target, std::expected<T, std::string>&& result) {
    if (!result) return std::move(result.error());
    target = std::move(*result);
    return std::nullopt;
}

std::optional<std::string> read_usage_field(ToolUsage& u, ToolUsageField field, const Json& v) {
    switch (field) {
        case ToolUsageField::Tool: return take(u.tool, tool_kind_from_value(v));
        case ToolUsageField::Plan: return take(u.plan, json_io::read_string(v));
        case ToolUsageField::FiveHour: return take(u.five_hour, usage_window_from_value(v));
        case ToolUsageField::Weekly: return take(u.weekly, usage_window_from_value(v));
        case ToolUsageField::LimitReached: return take(u.limit_reached, json_io::read_bool(v));
        case ToolUsageField::Status: return take(u.status, tool_status_from_value(v));
        case ToolUsageField::FetchedAt: return take(u.fetched_at, json_io::read_datetime(v));
        case ToolUsageField::Stale: return take(u.stale, json_io::read_bool(v));
        case ToolUsageField::Partial: return take(u.partial, json_io::read_bool(v));
        case ToolUsageField::HasFiveHour: return take(u.has_five_hour, json_io::read_bool(v));
        case ToolUsageField::HasWeekly: return take(u.has_weekly, json_io::read_bool(v));
    }
    return std::nullopt;
}

std::optional<std::string> read_window_field(UsageWindow& w, std::size_t index, const Json& v) {
    switch (index) {
        case 0: return take(w.used_percent, json_io::read_f64(v));
        case 1: return take(w.resets_at, json_io::read_datetime(v));
        default: return take(w.window_seconds, json_io::read_u32(v));
    }
}

ToolUsage usage_defaults() {
    ToolUsage u;
    u.stale = false;
    u.partial = false;
    u.has_five_hour = true;
    u.has_weekly = true;
    return u;
}

}  // namespace

std::optional<ToolUsageField> tool_usage_field_id(std::string_view key) {
    for (std::size_t k = 0; k < usage_keys.size(); ++k) {
        if (usage_keys[k] == key) return static_cast<ToolUsageField>(k);
    }
    return std::nullopt;
}

std::expected<ToolUsage, std::string> tool_usage_from_value(const Json& value) {
    ToolUsage u = usage_defaults();
    if (value.is_object()) {
        std::array<bool, 11> seen{};
        for (const auto& [key, v] : value.get_ref<const Json::object_t&>()) {
            const auto field = tool_usage_field_id(key);
            if (!field) continue;
            if (auto err = read_usage_field(u, *field, v)) return Error(std::move(*err));
            seen[static_cast<std::size_t>(*field)] = true;
        }
        for (std::size_t k = 0; k < usage_required; ++k) {
            if (!seen[k]) return Error(json_io::missing_field(usage_keys[k]));
        }
        return u;
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        for (std::size_t k = 0; k < usage_keys.size(); ++k) {
            if (k >= n) {
                if (k < usage_required) return Error(json_io::invalid_length(n, expect_tool_usage_seq));
                break;
            }
            if (auto err = read_usage_field(u, static_cast<ToolUsageField>(k), value[k])) return Error(std::move(*err));
        }
        if (n > usage_keys.size()) return Error(json_io::invalid_length(n, json_io::expect_fewer_elements));
        return u;
    }
    return Error(json_io::invalid_type(value, expect_tool_usage));
}

std::expected<UsageWindow, std::string> usage_window_from_value(const Json& value) {
    UsageWindow w;
    if (value.is_object()) {
        std::array<bool, 3> seen{};
        for (const auto& [key, v] : value.get_ref<const Json::object_t&>()) {
            for (std::size_t k = 0; k < window_keys.size(); ++k) {
                if (window_keys[k] != key) continue;
                if (auto err = read_window_field(w, k, v)) return Error(std::move(*err));
                seen[k] = true;
            }
        }
        for (std::size_t k = 0; k < window_keys.size(); ++k) {
            if (!seen[k]) return Error(json_io::missing_field(window_keys[k]));
        }
        return w;
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        for (std::size_t k = 0; k < window_keys.size(); ++k) {
            if (k >= n) return Error(json_io::invalid_length(n, expect_usage_window_seq));
            if (auto err = read_window_field(w, k, value[k])) return Error(std::move(*err));
        }
        if (n > window_keys.size()) return Error(json_io::invalid_length(n, json_io::expect_fewer_elements));
        return w;
    }
    return Error(json_io::invalid_type(value, expect_usage_window));
}

std::expected<ToolStatus::Kind, std::string> tool_status_kind_from_name(std::string_view name) {
    using K = ToolStatus::Kind;
    for (const K k : {K::Ok, K::AuthExpired, K::NotInstalled, K::RateLimited, K::FetchError}) {
        if (tool_status_kind_name(k) == name) return k;
    }
    return Error(json_io::unknown_variant(name, {"ok", "auth_expired", "not_installed", "rate_limited", "fetch_error"}));
}

std::expected<ToolStatus, std::string> tool_status_from_parts_ref(ToolStatus::Kind kind, const Json* message) {
    if (kind == ToolStatus::Kind::FetchError) {
        if (message == nullptr) return Error(json_io::missing_field("message"));
        auto text = json_io::read_string(*message);
        if (!text) return Error(std::move(text.error()));
        return ToolStatus::fetch_error(std::move(*text));
    }
    if (message != nullptr && !message->is_null()) return Error(json_io::invalid_type(*message, expect_unit_variant));
    return ToolStatus{kind, {}};
}

std::expected<ToolStatus, std::string> tool_status_from_parts(ToolStatus::Kind kind, std::optional<Json> message) {
    return tool_status_from_parts_ref(kind, message ? &*message : nullptr);
}

namespace {

std::expected<ToolStatus::Kind, std::string> status_tag(const Json& tag) {
    if (!tag.is_string()) return Error(json_io::invalid_type(tag, expect_variant_identifier));
    return tool_status_kind_from_name(tag.get_ref<const std::string&>());
}

}  // namespace

std::expected<ToolStatus, std::string> tool_status_from_map(const Json& object) {
    if (!object.is_object()) return Error(json_io::invalid_type(object, expect_tool_status));
    const auto kind_it = object.find("kind");
    if (kind_it == object.end()) return Error(json_io::missing_field("kind"));
    const auto kind = status_tag(*kind_it);
    if (!kind) return Error(kind.error());
    const auto message_it = object.find("message");
    return tool_status_from_parts_ref(*kind, message_it == object.end() ? nullptr : &*message_it);
}

std::expected<ToolStatus, std::string> tool_status_from_seq(const Json& array) {
    if (!array.is_array()) return Error(json_io::invalid_type(array, expect_tool_status));
    const std::size_t n = array.size();
    if (n == 0) return Error(json_io::invalid_length(0, expect_tool_status));
    const auto kind = status_tag(array[0]);
    if (!kind) return Error(kind.error());
    if (n == 1) return Error(json_io::invalid_length(1, expect_tool_status));
    auto status = tool_status_from_parts_ref(*kind, &array[1]);
    if (status && n > 2) return Error(json_io::invalid_length(n, json_io::expect_fewer_elements));
    return status;
}

std::expected<ToolStatus, std::string> tool_status_from_value(const Json& value) {
    if (value.is_array()) return tool_status_from_seq(value);
    if (value.is_object()) return tool_status_from_map(value);
    return Error(json_io::invalid_type(value, expect_tool_status));
}

std::expected<ToolKind, std::string> tool_kind_from_name(std::string_view name) {
    if (name == "claude") return ToolKind::Claude;
    if (name == "codex") return ToolKind::Codex;
    return Error(json_io::unknown_variant(name, {"claude", "codex"}));
}

std::expected<ToolKind, std::string> tool_kind_from_value(const Json& value) {
    if (value.is_string()) return tool_kind_from_name(value.get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) return Error(json_io::invalid_value(value, "map with a single key"));
        const auto& [name, content] = *value.get_ref<const Json::object_t&>().begin();
        auto kind = tool_kind_from_name(name);
        if (kind && !content.is_null()) return Error(json_io::invalid_type(content, expect_unit_variant));
        return kind;
    }
    return Error(json_io::invalid_type(value, expect_tool_kind));
}

}  // namespace tallymere
