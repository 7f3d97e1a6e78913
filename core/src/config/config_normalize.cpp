#include <algorithm>
#include <array>

#include "tallymere/core/normalize.hpp"

namespace tallymere {

namespace {

constexpr std::size_t preset_count = 3;
constexpr std::size_t name_limit = 12;  // code points

struct CodePoint {
    std::uint32_t value;
    std::size_t length;  // bytes; an ill-formed byte counts as one code point
};

CodePoint decode_at(const std::string& s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    std::uint32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len};
}

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

}  // namespace

std::uint32_t nearest_interval(std::uint32_t minutes) {
    constexpr std::array<std::uint32_t, 4> allowed = {3, 5, 10, 15};
    std::uint32_t best = allowed[0];
    std::uint32_t best_distance = minutes > best ? minutes - best : best - minutes;
    for (const std::uint32_t candidate : allowed) {
        const std::uint32_t distance = minutes > candidate ? minutes - candidate : candidate - minutes;
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

std::string normalize_preset_name(const std::string& name) {
    // Byte offsets of the code points that are not trimmed away.
    std::size_t start = 0;
    while (start < name.size()) {
        const CodePoint cp = decode_at(name, start);
        if (!is_white_space(cp.value)) break;
        start += cp.length;
    }
    std::size_t end = start;  // end of the last non-space code point
    for (std::size_t i = start; i < name.size();) {
        const CodePoint cp = decode_at(name, i);
        i += cp.length;
        if (!is_white_space(cp.value)) end = i;
    }
    std::size_t cut = start;
    for (std::size_t count = 0; cut < end && count < name_limit; ++count) cut += decode_at(name, cut).length;
    return name.substr(start, std::min(cut, end) - start);
}

std::string normalize_language(std::string language) {
    if (language == "ja" || language == "en" || language == "auto") return language;
    return default_language();
}

std::string normalize_layout(std::string layout) {
    if (layout == "horizontal" || layout == "vertical") return layout;
    return default_layout();
}

std::vector<DisplayPreset> normalize_presets(std::vector<DisplayPreset> presets) {
    if (presets.size() < preset_count) {
        const std::vector<DisplayPreset> defaults = default_presets();
        while (presets.size() < preset_count) presets.push_back(defaults[presets.size()]);
    }
    presets.resize(preset_count);
    for (auto& preset : presets) preset.name = normalize_preset_name(preset.name);
    if (std::none_of(presets.begin(), presets.end(), [](const DisplayPreset& p) { return p.enabled; })) {
        presets[0].enabled = true;
    }
    return presets;
}

AppConfig normalize_config(AppConfig config) {
    config.interval_minutes = nearest_interval(config.interval_minutes);
    config.language = normalize_language(std::move(config.language));
    config.layout = normalize_layout(std::move(config.layout));
    config.notify_threshold = std::clamp<std::uint32_t>(config.notify_threshold, 1, 100);
    config.presets = normalize_presets(std::move(config.presets));
    config.active_preset = std::min<std::uint32_t>(config.active_preset, preset_count - 1);
    if (!config.presets[config.active_preset].enabled) {
        for (std::uint32_t k = 0; k < preset_count; ++k) {
            if (config.presets[k].enabled) {
                config.active_preset = k;
                break;
            }
        }
    }
    return config;
}

}  // namespace tallymere
