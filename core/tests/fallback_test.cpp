#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include <nlohmann/json.hpp>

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

// Counts the files renamed into place in a folder: one per atomic save.
class SaveCounter {
public:
    explicit SaveCounter(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~SaveCounter() { ::close(fd_); }
    int saves_of(const std::string& name) const {
        alignas(inotify_event) char buffer[4096];
        int count = 0;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && name == event->name) ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int fd_;
};

TEST_F(CacheFallbackTest, ARefreshListIsStoredInOneSave) {
    const auto now = add_seconds(kStoredAt, 600);
    save_last_usage(data_.path(), good(ToolKind::Codex, kStoredAt));
    ToolUsage partial = good(ToolKind::Codex, now, 50.0);
    partial.partial = true;
    struct Case {
        const char* what;
        std::vector<ToolUsage> list;
        int saves;
    };
    const Case cases[] = {
        {"both good", {good(ToolKind::Claude, now, 1.0), good(ToolKind::Codex, now, 2.0)}, 1},
        {"one good, one rate-limited",
         {good(ToolKind::Claude, now, 3.0), failed(ToolKind::Codex, ToolStatus::rate_limited(), now)}, 1},
        {"nothing new to keep",
         {failed(ToolKind::Claude, ToolStatus::auth_expired(), now), partial}, 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SaveCounter counter(data_.path());
        const auto before = load_last_usage(data_.path(), ToolKind::Codex);
        const auto shown = apply_cache_fallbacks(data_.path(), c.list, [now] { return now; });
        EXPECT_EQ(counter.saves_of("store.json"), c.saves);
        ASSERT_EQ(shown.size(), c.list.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (c.list[i].status.kind == ToolStatus::Kind::RateLimited) {
                EXPECT_TRUE(shown[i].stale);
                EXPECT_EQ(shown[i].tool, c.list[i].tool);
            } else {
                EXPECT_EQ(shown[i], c.list[i]);
            }
            const auto kept = load_last_usage(data_.path(), c.list[i].tool);
            if (c.list[i].status == ToolStatus::ok() && !c.list[i].partial) {
                EXPECT_EQ(kept, c.list[i]);
            }
        }
        if (c.saves == 0) {
            EXPECT_EQ(load_last_usage(data_.path(), ToolKind::Codex), before);
        }
    }
    // What the one save wrote is on disk, both records in it.
    std::ifstream in(data_.path() / "store.json");
    const auto file = nlohmann::json::parse(in);
    EXPECT_EQ(file.at("last_usage_claude").at("five_hour").at("used_percent"), 3.0);
    EXPECT_EQ(file.at("last_usage_codex").at("five_hour").at("used_percent"), 2.0);
}

}  // namespace
}  // namespace tallymere
