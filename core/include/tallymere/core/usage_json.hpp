#pragma once
// The two JSON forms of the usage records.
//
// Text form: compact JSON, keys in field order (replies and events to the page).
// Value form: nlohmann::json whose objects are maps sorted by key (the store).
// Only the value form is read back. Readers accept an object (keys in any
// order, unknown keys ignored) or an array in field order; errors use the
// wording of json_value_read.hpp.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tallymere/core/usage.hpp"

namespace tallymere {

inline constexpr std::string_view expect_tool_usage = "struct ToolUsage";
inline constexpr std::string_view expect_usage_window = "struct UsageWindow";
inline constexpr std::string_view expect_tool_status = "adjacently tagged enum ToolStatus";
inline constexpr std::string_view expect_variant_identifier = "variant identifier";
inline constexpr std::string_view expect_tool_kind = "string or map";

// --- text form (appends to `out`; never fails) ---
void write_tool_usage(const ToolUsage& usage, std::string& out);
void write_usage_window(const UsageWindow& window, std::string& out);
void write_tool_status(const ToolStatus& status, std::string& out);
// `"status":{...}`, the entry of a ToolUsage object.
void write_status_entry(const ToolStatus& status, std::string& out);
void write_tool_kind(ToolKind tool, std::string& out);
// A JSON array of records in list order.
std::string write_tool_usage_list(const ToolUsage* first, std::size_t count);

std::string_view tool_kind_name(ToolKind tool);
std::string_view tool_status_kind_name(ToolStatus::Kind kind);

// --- value form (never fails) ---
nlohmann::json tool_usage_to_value(const ToolUsage& usage);
nlohmann::json usage_window_to_value(const UsageWindow& window);
nlohmann::json tool_status_to_value(const ToolStatus& status);
// Place a field into a ToolUsage object under its key.
void serialize_usage_window_field(nlohmann::json& object, std::string_view key, const UsageWindow& window);
void serialize_status_field(nlohmann::json& object, const ToolStatus& status);
void put_tool_kind_field(nlohmann::json& object, ToolKind tool);

// --- reading the value form ---
enum class ToolUsageField {
    Tool, Plan, FiveHour, Weekly, LimitReached, Status, FetchedAt, Stale, Partial, HasFiveHour, HasWeekly
};
// The field a key names; nullopt for a key outside the eleven.
std::optional<ToolUsageField> tool_usage_field_id(std::string_view key);

std::expected<ToolUsage, std::string> tool_usage_from_value(const nlohmann::json& value);
std::expected<UsageWindow, std::string> usage_window_from_value(const nlohmann::json& value);
// A ToolStatus in either form (dispatches on the JSON type).
std::expected<ToolStatus, std::string> tool_status_from_value(const nlohmann::json& value);
std::expected<ToolStatus, std::string> tool_status_from_map(const nlohmann::json& object);
std::expected<ToolStatus, std::string> tool_status_from_seq(const nlohmann::json& array);
// The tag: one of the five names, compared exactly.
std::expected<ToolStatus::Kind, std::string> tool_status_kind_from_name(std::string_view name);
// The variant from its tag and its "message" (absent, null, or a value).
std::expected<ToolStatus, std::string> tool_status_from_parts(ToolStatus::Kind kind,
                                                              std::optional<nlohmann::json> message);
// As above; `message` null when the key is absent.
std::expected<ToolStatus, std::string> tool_status_from_parts_ref(ToolStatus::Kind kind,
                                                                  const nlohmann::json* message);
std::expected<ToolKind, std::string> tool_kind_from_value(const nlohmann::json& value);
std::expected<ToolKind, std::string> tool_kind_from_name(std::string_view name);

}  // namespace tallymere
