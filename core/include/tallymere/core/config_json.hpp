#pragma once
// The two JSON forms of the settings record, and reading it from the store
// and from the page.
//
// Text form: compact JSON, keys in field order (replies to the page); read by
// the deserialize_* functions, which refuse a repeated key ("duplicate field
// `x`"). Value form: nlohmann::json with objects as maps sorted by key (the
// store, the page's `cfg` argument).
// Both are read by one rule: an object (every key optional, defaults for the
// absent ones, unknown keys ignored) or an array in field order (shorter
// leaves defaults, longer is "invalid length N, expected fewer elements in
// array"); every value of its own JSON type. Errors use the wording of
// json_value_read.hpp; text errors are the reader's (json_reader.hpp).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tallymere/core/config.hpp"

namespace tallymere {

inline constexpr std::string_view expect_app_config = "struct AppConfig";
inline constexpr std::string_view expect_display_preset = "struct DisplayPreset";
inline constexpr std::string_view expect_preset_items = "struct PresetItems";

// --- writing (never fails) ---
std::string app_config_to_json(const AppConfig& config);
void write_presets_entry(const std::vector<DisplayPreset>& presets, std::string& out);  // `"presets":[...]`
void write_display_preset(const DisplayPreset& preset, std::string& out);
void write_preset_items(const PresetItems& items, std::string& out);

nlohmann::json app_config_to_value(const AppConfig& config);
nlohmann::json display_preset_to_value(const DisplayPreset& preset);
nlohmann::json preset_items_to_value(const PresetItems& items);
void serialize_preset_items_field(nlohmann::json& object, std::string_view key, const PresetItems& items);

// --- reading ---
enum class AppConfigField {
    ClaudeEnabled, CodexEnabled, IntervalMinutes, Autostart, AlwaysOnTop, ShowOnStartup, Language, Layout,
    NotifyEnabled, NotifyThreshold, Presets, ActivePreset, Compact, CodexFiveHourEnabled
};
enum class PresetItemsField { Tool, FiveHour, Weekly, Bar, Percent, Remaining, ResetTime, Plan };
std::optional<AppConfigField> app_config_field_id(std::string_view key);
std::optional<PresetItemsField> preset_items_field_id(std::string_view key);

std::expected<AppConfig, std::string> deserialize_app_config(std::string_view text);
std::expected<std::vector<DisplayPreset>, std::string> deserialize_display_presets(std::string_view text);
std::expected<DisplayPreset, std::string> deserialize_display_preset(std::string_view text);
std::expected<PresetItems, std::string> deserialize_preset_items(std::string_view text);

std::expected<AppConfig, std::string> app_config_from_value(const nlohmann::json& value);
std::expected<DisplayPreset, std::string> display_preset_from_value(const nlohmann::json& value);
std::expected<PresetItems, std::string> preset_items_from_value(const nlohmann::json& value);

// The stored text read and normalised; any reading error gives the whole
// default record (normalised too). Never fails.
AppConfig parse_config(std::string_view text);

// Why the `cfg` argument of `set_config` was refused.
struct ConfigArgError {
    enum class Kind {
        Missing,     // the invocation has no "cfg" argument; `message` is empty
        Unreadable,  // `message` is the reader's message
    };
    Kind kind;
    std::string message;
    bool operator==(const ConfigArgError&) const = default;
};

// The "cfg" argument (nullopt when the invocation has no such key), read by
// app_config_from_value and returned as read, not normalised.
std::expected<AppConfig, ConfigArgError> parse_config_arg(const std::optional<nlohmann::json>& cfg);

}  // namespace tallymere
