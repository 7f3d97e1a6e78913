#include <gtest/gtest.h>

#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/core/fallback.hpp"
#include "tallymere/core/store.hpp"

namespace tallymere {
namespace {

constexpr std::int64_t kDay = 86'400;
const UtcTime kStoredAt{1'773'100'000, 600'000'000};

ToolUsage good(ToolKind tool, UtcTime fetched_at, double five_hour = 42.0) {
    ToolUsage u;
    u.tool = tool;
    u.plan = tool == ToolKind::Claude ? "max" : "plus";
    u.five_hour = {five_hour, add_seconds(fetched_at, 3600), 18000};
    u.weekly = {12.0, add_seconds(fetched_at, 86400), 604800};
    u.fetched_at = fetched_at;
    return u;
}

ToolUsage failed(ToolKind tool, ToolStatus status, UtcTime now) {
    ToolUsage u;
    u.tool = tool;
    u.plan = "unknown";
    u.five_hour = {0.0, now, 18000};
    u.weekly = {0.0, now, 604800};
    u.status = std::move(status);
    u.fetched_at = now;
    return u;
}

class CacheFallbackTest : public ::testing::Test {
protected:
    ToolUsage apply(const ToolUsage& usage, UtcTime now) {
        return apply_cache_fallback(data_.path(), usage, [now] { return now; });
    }
    test::TemporaryFolder data_;
};

TEST_F(CacheFallbackTest, RateLimitShowsTheLastGoodRecordForADay) {
    struct Case {
        const char* what;
        UtcTime now;
        bool stale_shown;
    };
    const Case cases[] = {
        {"an hour later", add_seconds(kStoredAt, 3600), true},
        {"exactly a day later", add_seconds(kStoredAt, kDay), true},
        {"a day and 0.9 s later: whole seconds count", UtcTime{kStoredAt.seconds + kDay + 1, 500'000'000}, true},
        {"a day and a second later", add_seconds(kStoredAt, kDay + 1), false},
        {"stored time in the future", add_seconds(kStoredAt, -5 * kDay), true},
    };
    const ToolUsage stored = good(ToolKind::Claude, kStoredAt);
    save_last_usage(data_.path(), stored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolUsage limited = failed(ToolKind::Claude, ToolStatus::rate_limited(), c.now);
        const ToolUsage shown = apply(limited, c.now);
        if (c.stale_shown) {
            ToolUsage expected = stored;
            expected.stale = true;
            EXPECT_EQ(shown, expected);
        } else {
            EXPECT_EQ(shown, limited);
        }
        EXPECT_EQ(load_last_usage(data_.path(), ToolKind::Claude), stored) << "the stored record stays as it was";
    }
}

TEST_F(CacheFallbackTest, OnlyTheSameToolsRecordIsUsed) {
    save_last_usage(data_.path(), good(ToolKind::Codex, kStoredAt));
    const auto now = add_seconds(kStoredAt, 60);
    const ToolUsage limited = failed(ToolKind::Claude, ToolStatus::rate_limited(), now);
    EXPECT_EQ(apply(limited, now), limited);
}

TEST_F(CacheFallbackTest, StaleRecordIsNotStoredAgainSoItKeepsAgeing) {
    const ToolUsage stored = good(ToolKind::Codex, kStoredAt);
    EXPECT_EQ(apply(stored, kStoredAt), stored);  // a complete Ok record is stored
    const auto hour = add_seconds(kStoredAt, 3600);
    EXPECT_TRUE(apply(failed(ToolKind::Codex, ToolStatus::rate_limited(), hour), hour).stale);
    const auto later = add_seconds(kStoredAt, kDay + 10);
    const ToolUsage limited = failed(ToolKind::Codex, ToolStatus::rate_limited(), later);
    EXPECT_EQ(apply(limited, later), limited);
}

TEST_F(CacheFallbackTest, OnlyCompleteOkRecordsReplaceTheLastGoodOne) {
    const ToolUsage first = good(ToolKind::Claude, kStoredAt, 10.0);
    apply(first, kStoredAt);
    const auto now = add_seconds(kStoredAt, 600);
    ToolUsage partial = good(ToolKind::Claude, now, 20.0);
    partial.partial = true;
    const ToolUsage others[] = {partial, failed(ToolKind::Claude, ToolStatus::auth_expired(), now),
                                failed(ToolKind::Claude, ToolStatus::not_installed(), now),
                                failed(ToolKind::Claude, ToolStatus::fetch_error("HTTP 500 Internal Server Error"), now)};
    for (const auto& other : others) {
        EXPECT_EQ(apply(other, now), other);
        EXPECT_EQ(load_last_usage(data_.path(), ToolKind::Claude), first);
    }
    const ToolUsage second = good(ToolKind::Claude, now, 30.0);
    EXPECT_EQ(apply(second, now), second);
    EXPECT_EQ(load_last_usage(data_.path(), ToolKind::Claude), second);
}

}  // namespace
}  // namespace tallymere
