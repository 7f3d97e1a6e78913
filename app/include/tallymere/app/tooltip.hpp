#pragma once
// The tray icon's tooltip text, made from the current usage list.
#include <cstdint>
#include <string>
#include <vector>

#include "tallymere/core/usage.hpp"

namespace tallymere::app {

// Nearest whole number, halves away from zero, clamped to the int64 range;
// NaN gives 0.
std::int64_t shown_percent(double percent);

// Five symbols, "●" per started 20 %, then "○".
std::string usage_bar(double percent);

// One line for one record.
std::string tooltip_line(const ToolUsage& usage, bool english);

// The lines joined by line feeds, or the empty-list text.
std::string tooltip_text(const std::vector<ToolUsage>& usages, bool english);

}  // namespace tallymere::app
