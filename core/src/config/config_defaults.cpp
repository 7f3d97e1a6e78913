#include "tallymere/core/config.hpp"

namespace tallymere {

std::vector<DisplayPreset> default_presets() {
    PresetItems compact_items;
    compact_items.remaining = false;
    compact_items.reset_time = false;
    compact_items.plan = false;
    PresetItems current_items;
    current_items.weekly = false;
    current_items.reset_time = false;
    current_items.plan = false;
    return {
        DisplayPreset{true, "", PresetItems{}, PresetItems{}},
        DisplayPreset{true, "", compact_items, compact_items},
        DisplayPreset{true, "", current_items, current_items},
    };
}

std::string default_language() { return "auto"; }

std::string default_layout() { return "vertical"; }

AppConfig default_config() { return AppConfig{}; }

}  // namespace tallymere
