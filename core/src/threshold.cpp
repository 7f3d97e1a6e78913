#include "tallymere/core/threshold.hpp"

namespace tallymere {

ThresholdCrossings threshold_crossings(const NotifiedWindows& notified, const std::vector<ToolUsage>& usages,
                                       std::uint32_t threshold) {
    ThresholdCrossings out{{}, notified};
    const double limit = static_cast<double>(threshold);
    const auto check = [&](ToolKind tool, std::uint8_t window, double percent) {
        const std::pair key{tool, window};
        if (percent >= limit) {
            if (out.notified.insert(key).second) out.alerts.push_back({percent, tool, window});
        } else {
            out.notified.erase(key);  // armed again
        }
    };
    for (const auto& usage : usages) {
        if (usage.status.kind != ToolStatus::Kind::Ok || usage.partial) continue;
        if (usage.has_five_hour) check(usage.tool, kFiveHourWindow, usage.five_hour.used_percent);
        if (usage.has_weekly) check(usage.tool, kWeeklyWindow, usage.weekly.used_percent);
    }
    return out;
}

}  // namespace tallymere
