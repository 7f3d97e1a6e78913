#pragma once
// Which usage windows have newly reached the notification threshold.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "tallymere/core/usage.hpp"

namespace tallymere {

// Window numbers of the pairs below.
inline constexpr std::uint8_t kFiveHourWindow = 0;
inline constexpr std::uint8_t kWeeklyWindow = 1;

// (tool, window) pairs that have notified and not been below the threshold since.
using NotifiedWindows = std::set<std::pair<ToolKind, std::uint8_t>>;

// One notification due.
struct ThresholdAlert {
    double used_percent = 0.0;
    ToolKind tool = ToolKind::Claude;
    std::uint8_t window = kFiveHourWindow;
    bool operator==(const ThresholdAlert&) const = default;
};

struct ThresholdCrossings {
    std::vector<ThresholdAlert> alerts;  // in list order, five-hour before weekly
    NotifiedWindows notified;            // replaces the caller's set
};

// Complete Ok records only; a window at or above `threshold` alerts once
// until it has been below it again (NaN counts as below). Windows that are
// skipped (record not Ok or partial, window hidden) keep their pairs.
ThresholdCrossings threshold_crossings(const NotifiedWindows& notified, const std::vector<ToolUsage>& usages,
                                       std::uint32_t threshold);

}  // namespace tallymere
