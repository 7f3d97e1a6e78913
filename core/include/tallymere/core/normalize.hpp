#pragma once
// The rules every settings record passes before the program acts on it.
#include <cstdint>
#include <string>
#include <vector>

#include "tallymere/core/config.hpp"

namespace tallymere {

// In order: interval to the nearest of 3, 5, 10, 15 (ties to the smaller);
// language; layout; threshold into 1..100; presets; active preset to an
// enabled one. Everything else passes unchanged.
AppConfig normalize_config(AppConfig config);

// "ja", "en" and "auto" stay (byte for byte); anything else becomes "auto".
std::string normalize_language(std::string language);
// "horizontal" and "vertical" stay; anything else becomes "vertical".
std::string normalize_layout(std::string layout);
// Exactly three presets (padded with the defaults of the missing indexes),
// names trimmed of Unicode white space and cut to 12 code points, and
// preset 0 enabled when none is.
std::vector<DisplayPreset> normalize_presets(std::vector<DisplayPreset> presets);

// The allowed interval nearest to `minutes`.
std::uint32_t nearest_interval(std::uint32_t minutes);
// A preset name trimmed and cut as above.
std::string normalize_preset_name(const std::string& name);

}  // namespace tallymere
