#pragma once
// The user's settings record and its companions, with their defaults.
#include <cstdint>
#include <string>
#include <vector>

namespace tallymere {

// Which parts of an assistant's card the page shows.
struct PresetItems {
    bool tool = true;
    bool five_hour = true;
    bool weekly = true;
    bool bar = true;
    bool percent = true;
    bool remaining = true;
    bool reset_time = true;
    bool plan = true;
    bool operator==(const PresetItems&) const = default;
};

struct DisplayPreset {
    bool enabled = true;
    std::string name;  // empty: the page shows its own name for the index
    PresetItems claude;
    PresetItems codex;
    bool operator==(const DisplayPreset&) const = default;
};

// The three built-in presets: all items; without remaining, reset time and
// plan; without weekly, reset time and plan.
std::vector<DisplayPreset> default_presets();
std::string default_language();  // "auto"
std::string default_layout();    // "vertical"

struct AppConfig {
    bool claude_enabled = true;
    bool codex_enabled = true;
    std::uint32_t interval_minutes = 3;
    bool autostart = true;
    bool always_on_top = true;
    bool show_on_startup = true;
    std::string language = default_language();
    std::string layout = default_layout();
    bool notify_enabled = true;
    std::uint32_t notify_threshold = 80;
    std::vector<DisplayPreset> presets = default_presets();
    std::uint32_t active_preset = 0;
    bool compact = false;
    bool codex_five_hour_enabled = true;
    bool operator==(const AppConfig&) const = default;
};

AppConfig default_config();

}  // namespace tallymere
