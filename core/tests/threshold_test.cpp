#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tallymere/core/threshold.hpp"

namespace tallymere {
namespace {

ToolUsage usage(ToolKind tool, double five_hour, double weekly) {
    ToolUsage u;
    u.tool = tool;
    u.five_hour.used_percent = five_hour;
    u.weekly.used_percent = weekly;
    return u;
}

ToolUsage with_status(ToolUsage u, ToolStatus status) {
    u.status = std::move(status);
    return u;
}

// Feeds one refresh after another through the rule, carrying the set along,
// and gives the alerts of each refresh.
std::vector<std::vector<ThresholdAlert>> run(const std::vector<std::vector<ToolUsage>>& refreshes,
                                             NotifiedWindows& set, std::uint32_t threshold = 80) {
    std::vector<std::vector<ThresholdAlert>> alerts;
    for (const auto& list : refreshes) {
        auto out = threshold_crossings(set, list, threshold);
        alerts.push_back(out.alerts);
        set = out.notified;
    }
    return alerts;
}

constexpr auto Claude = ToolKind::Claude;
constexpr auto Codex = ToolKind::Codex;

TEST(ThresholdCrossings, WindowAlertsOnceUntilItDropsBelow) {
    NotifiedWindows set;
    const auto alerts = run({{usage(Claude, 80.0, 0)},
                             {usage(Claude, 85.0, 0)},
                             {usage(Claude, 79.9, 0)},
                             {usage(Claude, 80.0, 0)}},
                            set);
    using A = std::vector<ThresholdAlert>;
    EXPECT_EQ(alerts[0], (A{{80.0, Claude, 0}}));
    EXPECT_EQ(alerts[1], A{});
    EXPECT_EQ(alerts[2], A{});
    EXPECT_EQ(alerts[3], (A{{80.0, Claude, 0}}));
    EXPECT_EQ(set, (NotifiedWindows{{Claude, 0}}));
}

TEST(ThresholdCrossings, SkippedRecordsAndHiddenWindowsKeepTheirPairs) {
    ToolUsage partial = usage(Claude, 0, 0);
    partial.partial = true;
    ToolUsage hidden = usage(Codex, 0, 95.0);
    hidden.has_five_hour = false;
    const ToolUsage not_ok[] = {with_status(usage(Claude, 0, 0), ToolStatus::fetch_error("HTTP 500 Internal Server Error")),
                                with_status(usage(Claude, 0, 0), ToolStatus::rate_limited()),
                                with_status(usage(Claude, 0, 0), ToolStatus::auth_expired()), partial};
    for (const auto& skipped : not_ok) {
        NotifiedWindows set;
        const auto alerts = run({{usage(Claude, 90.0, 90.0)}, {skipped}, {usage(Claude, 90.0, 90.0)}}, set);
        EXPECT_EQ(alerts[0].size(), 2u);
        EXPECT_TRUE(alerts[1].empty());
        EXPECT_TRUE(alerts[2].empty()) << "a skipped record must not arm the window again";
    }

    NotifiedWindows set{{Codex, 0}};
    const auto alerts = run({{hidden}}, set);
    EXPECT_EQ(alerts[0], (std::vector<ThresholdAlert>{{95.0, Codex, 1}}));
    EXPECT_EQ(set, (NotifiedWindows{{Codex, 0}, {Codex, 1}}));  // (Codex, 0) neither added nor removed
    hidden.five_hour.used_percent = 99.0;
    set.clear();
    run({{hidden}}, set);
    EXPECT_EQ(set.count({Codex, 0}), 0u);
}

TEST(ThresholdCrossings, AlertsComeInListOrderFiveHourFirst) {
    NotifiedWindows set;
    const auto out = threshold_crossings(set, {usage(Claude, 100.0, 100.0), usage(Codex, 100.0, 100.0)}, 80);
    EXPECT_EQ(out.alerts, (std::vector<ThresholdAlert>{
                              {100.0, Claude, 0}, {100.0, Claude, 1}, {100.0, Codex, 0}, {100.0, Codex, 1}}));
    EXPECT_TRUE(set.empty()) << "the given set is not changed";
}

TEST(ThresholdCrossings, NanNeverAlertsAndArmsTheWindow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    NotifiedWindows set{{Claude, 0}, {Claude, 1}};
    const auto alerts = run({{usage(Claude, nan, 100.0)}}, set);
    EXPECT_TRUE(alerts[0].empty());
    EXPECT_EQ(set, (NotifiedWindows{{Claude, 1}}));
}

TEST(ThresholdCrossings, ThresholdIsInclusiveAtEveryValue) {
    struct Case {
        std::uint32_t threshold;
        double percent;
        bool alerts;
    };
    for (const auto& c : {Case{1, 1.0, true}, Case{1, 0.999, false}, Case{100, 100.0, true}, Case{100, 99.99, false},
                          Case{50, 250.0, true}, Case{50, -1.0, false}}) {
        NotifiedWindows set;
        const auto out = threshold_crossings(set, {usage(Codex, c.percent, 0)}, c.threshold);
        EXPECT_EQ(out.alerts.size(), c.alerts ? 1u : 0u) << c.threshold << " " << c.percent;
    }
}

}  // namespace
}  // namespace tallymere
