#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_writer.hpp"

namespace tallymere {

using json_io::write_bool;
using json_io::write_key;
using json_io::write_unsigned;

void write_preset_items(const PresetItems& items, std::string& out) {
    out.push_back('{');
    write_key(out, "tool");
    write_bool(out, items.tool);
    out.push_back(',');
    write_key(out, "five_hour");
    write_bool(out, items.five_hour);
    out.push_back(',');
    write_key(out, "weekly");
    write_bool(out, items.weekly);
    out.push_back(',');
    write_key(out, "bar");
    write_bool(out, items.bar);
    out.push_back(',');
    write_key(out, "percent");
    write_bool(out, items.percent);
    out.push_back(',');
    write_key(out, "remaining");
    write_bool(out, items.remaining);
    out.push_back(',');
    write_key(out, "reset_time");
    write_bool(out, items.reset_time);
    out.push_back(',');
    write_key(out, "plan");
    write_bool(out, items.plan);
    out.push_back('}');
}

void write_display_preset(const DisplayPreset& preset, std::string& out) {
    out.push_back('{');
    write_key(out, "enabled");
    write_bool(out, preset.enabled);
    out.push_back(',');
    write_key(out, "name");
    json_io::write_string(out, preset.name);
    out.push_back(',');
    write_key(out, "claude");
    write_preset_items(preset.claude, out);
    out.push_back(',');
    write_key(out, "codex");
    write_preset_items(preset.codex, out);
    out.push_back('}');
}

void write_presets_entry(const std::vector<DisplayPreset>& presets, std::string& out) {
    write_key(out, "presets");
    out.push_back('[');
    for (std::size_t k = 0; k < presets.size(); ++k) {
        if (k != 0) out.push_back(',');
        write_display_preset(presets[k], out);
    }
    out.push_back(']');
}

std::string app_config_to_json(const AppConfig& c) {
    std::string out = "{";
    write_key(out, "claude_enabled");
    write_bool(out, c.claude_enabled);
    out.push_back(',');
    write_key(out, "codex_enabled");
    write_bool(out, c.codex_enabled);
    out.push_back(',');
    write_key(out, "interval_minutes");
    write_unsigned(out, c.interval_minutes);
    out.push_back(',');
    write_key(out, "autostart");
    write_bool(out, c.autostart);
    out.push_back(',');
    write_key(out, "always_on_top");
    write_bool(out, c.always_on_top);
    out.push_back(',');
    write_key(out, "show_on_startup");
    write_bool(out, c.show_on_startup);
    out.push_back(',');
    write_key(out, "language");
    json_io::write_string(out, c.language);
    out.push_back(',');
    write_key(out, "layout");
    json_io::write_string(out, c.layout);
    out.push_back(',');
    write_key(out, "notify_enabled");
    write_bool(out, c.notify_enabled);
    out.push_back(',');
    write_key(out, "notify_threshold");
    write_unsigned(out, c.notify_threshold);
    out.push_back(',');
    write_presets_entry(c.presets, out);
    out.push_back(',');
    write_key(out, "active_preset");
    write_unsigned(out, c.active_preset);
    out.push_back(',');
    write_key(out, "compact");
    write_bool(out, c.compact);
    out.push_back(',');
    write_key(out, "codex_five_hour_enabled");
    write_bool(out, c.codex_five_hour_enabled);
    out.push_back('}');
    return out;
}

nlohmann::json preset_items_to_value(const PresetItems& items) {
    return nlohmann::json::object({{"tool", items.tool},
                                   {"five_hour", items.five_hour},
                                   {"weekly", items.weekly},
                                   {"bar", items.bar},
                                   {"percent", items.percent},
                                   {"remaining", items.remaining},
                                   {"reset_time", items.reset_time},
                                   {"plan", items.plan}});
}

void serialize_preset_items_field(nlohmann::json& object, std::string_view key, const PresetItems& items) {
    object[std::string(key)] = preset_items_to_value(items);
}

nlohmann::json display_preset_to_value(const DisplayPreset& preset) {
    nlohmann::json v = nlohmann::json::object();
    v["enabled"] = preset.enabled;
    // Ill-formed UTF-8 would make the store's writer throw.
    v["name"] = json_io::valid_utf8(preset.name);
    serialize_preset_items_field(v, "claude", preset.claude);
    serialize_preset_items_field(v, "codex", preset.codex);
    return v;
}

nlohmann::json app_config_to_value(const AppConfig& c) {
    nlohmann::json presets = nlohmann::json::array();
    for (const auto& preset : c.presets) presets.push_back(display_preset_to_value(preset));
    nlohmann::json v = nlohmann::json::object();
    v["claude_enabled"] = c.claude_enabled;
    v["codex_enabled"] = c.codex_enabled;
    v["interval_minutes"] = static_cast<std::uint64_t>(c.interval_minutes);
    v["autostart"] = c.autostart;
    v["always_on_top"] = c.always_on_top;
    v["show_on_startup"] = c.show_on_startup;
    v["language"] = json_io::valid_utf8(c.language);
    v["layout"] = json_io::valid_utf8(c.layout);
    v["notify_enabled"] = c.notify_enabled;
    v["notify_threshold"] = static_cast<std::uint64_t>(c.notify_threshold);
    v["presets"] = std::move(presets);
    v["active_preset"] = static_cast<std::uint64_t>(c.active_preset);
    v["compact"] = c.compact;
    v["codex_five_hour_enabled"] = c.codex_five_hour_enabled;
    return v;
}

}  // namespace tallymere
