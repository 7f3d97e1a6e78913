#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_writer.hpp"

namespace tallymere {

using json_io::write_bool;
using json_io::write_key;
using json_io::write_unsigned;

void write_preset_items(const PresetItems& items, std::string& out) {
    json_io::ObjectWriter o(out);
    write_bool(o.member("tool"), items.tool);
    write_bool(o.member("five_hour"), items.five_hour);
    write_bool(o.member("weekly"), items.weekly);
    write_bool(o.member("bar"), items.bar);
    write_bool(o.member("percent"), items.percent);
    write_bool(o.member("remaining"), items.remaining);
    write_bool(o.member("reset_time"), items.reset_time);
    write_bool(o.member("plan"), items.plan);
}

void write_display_preset(const DisplayPreset& preset, std::string& out) {
    json_io::ObjectWriter o(out);
    write_bool(o.member("enabled"), preset.enabled);
    json_io::write_string(o.member("name"), preset.name);
    write_preset_items(preset.claude, o.member("claude"));
    write_preset_items(preset.codex, o.member("codex"));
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
    std::string out;
    {
        json_io::ObjectWriter o(out);
        write_bool(o.member("claude_enabled"), c.claude_enabled);
        write_bool(o.member("codex_enabled"), c.codex_enabled);
        write_unsigned(o.member("interval_minutes"), c.interval_minutes);
        write_bool(o.member("autostart"), c.autostart);
        write_bool(o.member("always_on_top"), c.always_on_top);
        write_bool(o.member("show_on_startup"), c.show_on_startup);
        json_io::write_string(o.member("language"), c.language);
        json_io::write_string(o.member("layout"), c.layout);
        write_bool(o.member("notify_enabled"), c.notify_enabled);
        write_unsigned(o.member("notify_threshold"), c.notify_threshold);
        write_presets_entry(c.presets, o.next());
        write_unsigned(o.member("active_preset"), c.active_preset);
        write_bool(o.member("compact"), c.compact);
        write_bool(o.member("codex_five_hour_enabled"), c.codex_five_hour_enabled);
    }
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
