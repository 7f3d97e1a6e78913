#include <array>

#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/json_value_read.hpp"
#include "tallymere/core/normalize.hpp"

namespace tallymere {

namespace {

using Json = nlohmann::json;
using Error = std::unexpected<std::string>;
using json_io::RepeatedKeys;

constexpr std::array<std::string_view, 14> config_keys = {
    "claude_enabled", "codex_enabled", "interval_minutes", "autostart", "always_on_top",
    "show_on_startup", "language", "layout", "notify_enabled", "notify_threshold",
    "presets", "active_preset", "compact", "codex_five_hour_enabled"};
constexpr std::array<std::string_view, 4> preset_keys = {"enabled", "name", "claude", "codex"};
constexpr std::array<std::string_view, 8> items_keys = {
    "tool", "five_hour", "weekly", "bar", "percent", "remaining", "reset_time", "plan"};

template <typename T>
std::optional<std::string> take(T& target, std::expected<T, std::string>&& result) {
    if (!result) return std::move(result.error());
    target = std::move(*result);
    return std::nullopt;
}

// One reader for every record: `Fields` says how many fields there are and
// reads field k. A RepeatedKeys set (text form only) refuses a known key
// that occurred twice.
template <typename Record, std::size_t N, typename ReadField>
std::expected<Record, std::string> read_record(const Json& value, const RepeatedKeys* repeated,
                                               const std::array<std::string_view, N>& keys,
                                               std::string_view expectation, ReadField read_field) {
    Record record{};
    if (value.is_object()) {
        for (const auto& [key, v] : value.get_ref<const Json::object_t&>()) {
            for (std::size_t k = 0; k < N; ++k) {
                if (keys[k] != key) continue;
                if (repeated != nullptr && repeated->contains(value, key)) return Error(json_io::duplicate_field(key));
                if (auto err = read_field(record, k, v)) return Error(std::move(*err));
            }
        }
        return record;
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        for (std::size_t k = 0; k < N && k < n; ++k) {
            if (auto err = read_field(record, k, value[k])) return Error(std::move(*err));
        }
        if (n > N) return Error(json_io::invalid_length(n, json_io::expect_fewer_elements));
        return record;
    }
    return Error(json_io::invalid_type(value, expectation));
}

std::optional<std::string> read_items_field(PresetItems& items, std::size_t k, const Json& v) {
    bool* const fields[] = {&items.tool, &items.five_hour, &items.weekly, &items.bar,
                            &items.percent, &items.remaining, &items.reset_time, &items.plan};
    return take(*fields[k], json_io::read_bool(v));
}

std::expected<PresetItems, std::string> read_items(const Json& value, const RepeatedKeys* repeated) {
    return read_record<PresetItems>(value, repeated, items_keys, expect_preset_items, read_items_field);
}

std::expected<DisplayPreset, std::string> read_preset(const Json& value, const RepeatedKeys* repeated) {
    return read_record<DisplayPreset>(
        value, repeated, preset_keys, expect_display_preset,
        [repeated](DisplayPreset& p, std::size_t k, const Json& v) -> std::optional<std::string> {
            switch (k) {
                case 0: return take(p.enabled, json_io::read_bool(v));
                case 1: return take(p.name, json_io::read_string(v));
                case 2: return take(p.claude, read_items(v, repeated));
                default: return take(p.codex, read_items(v, repeated));
            }
        });
}

std::expected<std::vector<DisplayPreset>, std::string> read_presets(const Json& value, const RepeatedKeys* repeated) {
    if (!value.is_array()) return Error(json_io::invalid_type(value, json_io::expect_sequence));
    std::vector<DisplayPreset> presets;
    presets.reserve(value.size());
    for (const auto& element : value) {
        auto preset = read_preset(element, repeated);
        if (!preset) return Error(std::move(preset.error()));
        presets.push_back(std::move(*preset));
    }
    return presets;
}

std::optional<std::string> read_config_field(AppConfig& c, std::size_t k, const Json& v, const RepeatedKeys* repeated) {
    switch (static_cast<AppConfigField>(k)) {
        case AppConfigField::ClaudeEnabled: return take(c.claude_enabled, json_io::read_bool(v));
        case AppConfigField::CodexEnabled: return take(c.codex_enabled, json_io::read_bool(v));
        case AppConfigField::IntervalMinutes: return take(c.interval_minutes, json_io::read_u32(v));
        case AppConfigField::Autostart: return take(c.autostart, json_io::read_bool(v));
        case AppConfigField::AlwaysOnTop: return take(c.always_on_top, json_io::read_bool(v));
        case AppConfigField::ShowOnStartup: return take(c.show_on_startup, json_io::read_bool(v));
        case AppConfigField::Language: return take(c.language, json_io::read_string(v));
        case AppConfigField::Layout: return take(c.layout, json_io::read_string(v));
        case AppConfigField::NotifyEnabled: return take(c.notify_enabled, json_io::read_bool(v));
        case AppConfigField::NotifyThreshold: return take(c.notify_threshold, json_io::read_u32(v));
        case AppConfigField::Presets: return take(c.presets, read_presets(v, repeated));
        case AppConfigField::ActivePreset: return take(c.active_preset, json_io::read_u32(v));
        case AppConfigField::Compact: return take(c.compact, json_io::read_bool(v));
        case AppConfigField::CodexFiveHourEnabled: return take(c.codex_five_hour_enabled, json_io::read_bool(v));
    }
    return std::nullopt;
}

std::expected<AppConfig, std::string> read_config(const Json& value, const RepeatedKeys* repeated) {
    return read_record<AppConfig>(value, repeated, config_keys, expect_app_config,
                                  [repeated](AppConfig& c, std::size_t k, const Json& v) {
                                      return read_config_field(c, k, v, repeated);
                                  });
}

// Parses `text`, then reads the value with the repeated keys refused.
template <typename Read>
auto read_text(std::string_view text, Read read) -> decltype(read(Json(), nullptr)) {
    RepeatedKeys repeated;
    auto value = json_io::parse_json(text, repeated);
    if (!value) return Error(std::move(value.error()));
    return read(*value, &repeated);
}

}  // namespace

std::optional<AppConfigField> app_config_field_id(std::string_view key) {
    for (std::size_t k = 0; k < config_keys.size(); ++k) {
        if (config_keys[k] == key) return static_cast<AppConfigField>(k);
    }
    return std::nullopt;
}

std::optional<PresetItemsField> preset_items_field_id(std::string_view key) {
    for (std::size_t k = 0; k < items_keys.size(); ++k) {
        if (items_keys[k] == key) return static_cast<PresetItemsField>(k);
    }
    return std::nullopt;
}

std::expected<AppConfig, std::string> app_config_from_value(const Json& value) { return read_config(value, nullptr); }

std::expected<DisplayPreset, std::string> display_preset_from_value(const Json& value) {
    return read_preset(value, nullptr);
}

std::expected<PresetItems, std::string> preset_items_from_value(const Json& value) { return read_items(value, nullptr); }

std::expected<AppConfig, std::string> deserialize_app_config(std::string_view text) {
    return read_text(text, read_config);
}

std::expected<std::vector<DisplayPreset>, std::string> deserialize_display_presets(std::string_view text) {
    return read_text(text, read_presets);
}

std::expected<DisplayPreset, std::string> deserialize_display_preset(std::string_view text) {
    return read_text(text, read_preset);
}

std::expected<PresetItems, std::string> deserialize_preset_items(std::string_view text) {
    return read_text(text, read_items);
}

AppConfig parse_config(std::string_view text) {
    auto read = deserialize_app_config(text);
    return normalize_config(read ? std::move(*read) : default_config());
}

std::expected<AppConfig, ConfigArgError> parse_config_arg(const std::optional<Json>& cfg) {
    if (!cfg) return std::unexpected(ConfigArgError{ConfigArgError::Kind::Missing, {}});
    auto read = app_config_from_value(*cfg);
    if (!read) return std::unexpected(ConfigArgError{ConfigArgError::Kind::Unreadable, std::move(read.error())});
    return std::move(*read);
}

}  // namespace tallymere
