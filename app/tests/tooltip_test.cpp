#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_app.hpp"
#include "tallymere/app/tooltip.hpp"

namespace tallymere::app {
namespace {

using testing::ok_usage;
using testing::status_usage;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(UsageBar, FilledCountFollowsStartedFifths) {
    struct Case {
        double percent;
        const char* bar;
    };
    const Case cases[] = {
        {-5, "○○○○○"},   {0, "○○○○○"},        {0.001, "●○○○○"},   {20, "●○○○○"},
        {20.2, "●●○○○"}, {79.99, "●●●●○"},    {80.01, "●●●●●"},   {100, "●●●●●"},
        {250, "●●●●●"},  {nan, "○○○○○"},      {inf, "●●●●●"},     {-inf, "○○○○○"},
        {1e300, "●●●●●"},
    };
    for (const Case& c : cases) EXPECT_EQ(usage_bar(c.percent), c.bar) << c.percent;
}

TEST(ShownPercent, RoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        double percent;
        std::int64_t shown;
    };
    const Case cases[] = {
        {79.5, 80},   {80.49, 80}, {20.2, 20}, {99.5, 100}, {-0.5, -1}, {-2.4, -2}, {0.0, 0},
        {nan, 0},     {1e300, std::numeric_limits<std::int64_t>::max()},
        {-1e300, std::numeric_limits<std::int64_t>::min()},
        {inf, std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_percent(c.percent), c.shown) << c.percent;
}

TEST(TooltipLine, OkLinesInBothLanguages) {
    const UtcTime at{1735689600, 0};
    ToolUsage codex = ok_usage(ToolKind::Codex, 40, 12, at);
    EXPECT_EQ(tooltip_line(codex, true), "Codex  5h●●○○○ 40% W●○○○○ 12%");
    EXPECT_EQ(tooltip_line(codex, false), "Codex  5h●●○○○ 40% 週●○○○○ 12%");

    ToolUsage claude = ok_usage(ToolKind::Claude, 79.5, nan, at);
    EXPECT_EQ(tooltip_line(claude, true), "Claude 5h●●●●○ 80% W○○○○○ 0%");

    ToolUsage only_weekly = claude;
    only_weekly.has_five_hour = false;
    EXPECT_EQ(tooltip_line(only_weekly, false), "Claude 週○○○○○ 0%");

    ToolUsage neither = codex;
    neither.has_five_hour = false;
    neither.has_weekly = false;
    EXPECT_EQ(tooltip_line(neither, true), "Codex  ");
    EXPECT_EQ(tooltip_line(neither, false), "Codex  ");
}

TEST(TooltipLine, StatusLinesNameTheToolOnly) {
    const UtcTime at{1735689600, 0};
    struct Case {
        ToolStatus status;
        const char* english;
        const char* japanese;
    };
    const Case cases[] = {
        {ToolStatus::auth_expired(), "Claude: Auth expired", "Claude: 認証切れ"},
        {ToolStatus::not_installed(), "Claude: Not found", "Claude: 未検出"},
        {ToolStatus::rate_limited(), "Claude: Rate limited", "Claude: レート制限中"},
        {ToolStatus::fetch_error("connect: refused 10.0.0.1"), "Claude: Fetch error", "Claude: 取得失敗"},
    };
    for (const Case& c : cases) {
        ToolUsage u = status_usage(ToolKind::Claude, c.status, at);
        EXPECT_EQ(tooltip_line(u, true), c.english);
        EXPECT_EQ(tooltip_line(u, false), c.japanese);
    }
}

TEST(TooltipText, EmptyListAndJoinedLines) {
    const UtcTime at{1735689600, 0};
    EXPECT_EQ(tooltip_text({}, true), "No tools");
    EXPECT_EQ(tooltip_text({}, false), "監視対象なし");
    std::vector<ToolUsage> both{ok_usage(ToolKind::Claude, 0, 100, at),
                                status_usage(ToolKind::Codex, ToolStatus::auth_expired(), at)};
    EXPECT_EQ(tooltip_text(both, true), "Claude 5h○○○○○ 0% W●●●●● 100%\nCodex: Auth expired");
}

}  // namespace
}  // namespace tallymere::app
