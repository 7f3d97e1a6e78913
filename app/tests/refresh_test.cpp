#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <barrier>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "support/test_app.hpp"
#include "tallymere/app/refresh.hpp"
#include "tallymere/core/store.hpp"

namespace tallymere::app {
namespace {

using testing::ok_usage;
using testing::status_usage;
using testing::TestApp;

// An app with the shared state that set-up registers, and a tray icon.
struct Refreshing : ::testing::Test {
    TestApp t;
    std::shared_ptr<UsageCache> cache;
    std::shared_ptr<NotifiedWindowsState> notified;

    void SetUp() override {
        cache = t.app->state.manage<UsageCache>();
        notified = t.app->state.manage<NotifiedWindowsState>();
        TrayIconSpec icon;
        icon.id = "main";
        ASSERT_EQ(t.shell.create_tray_icon(icon), std::nullopt);
        t.shell.clear_calls();
    }

    void configure(const std::function<void(AppConfig&)>& change) {
        AppConfig config;
        config.language = "en";
        change(config);
        t.store_config(config);
    }

    std::vector<std::string> bodies() const {
        std::vector<std::string> out;
        for (const auto& n : t.shell.notifications()) {
            EXPECT_EQ(n.title, "Tallymere");
            out.push_back(n.body);
        }
        return out;
    }
};

// Files renamed into `folder` while it watches: one per atomic save.
class RenamesInto {
public:
    explicit RenamesInto(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~RenamesInto() { ::close(fd_); }
    int count() const {
        alignas(inotify_event) char buffer[4096];
        int events = 0;
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) {
                ++events;
            }
        }
        return events;
    }

private:
    int fd_;
};

nlohmann::json payload(const testing::EmittedEvent& event) {
    EXPECT_EQ(event.name, "usage-updated");
    return nlohmann::json::parse(event.payload);
}

TEST_F(Refreshing, FetchesStoresAndPublishesInOrder) {
    configure([](AppConfig&) {});
    const RenamesInto saves(t.folder);
    auto list = refresh_usage(t.app, false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(saves.count(), 1) << "both last good records in one save of store.json";
    EXPECT_EQ(load_last_usage(t.folder, ToolKind::Claude), list[0]);
    EXPECT_EQ(load_last_usage(t.folder, ToolKind::Codex), list[1]);
    EXPECT_EQ(list[0].tool, ToolKind::Claude);
    EXPECT_EQ(list[1].tool, ToolKind::Codex);
    ASSERT_EQ(t.fetches().size(), 1u);
    EXPECT_EQ(t.fetches()[0].claude_version, "2.0.1");
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"emit_event usage-updated", "set_tray_tooltip main"}));
    auto sent = payload(t.shell.events().at(0));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["tool"], "claude");
    EXPECT_EQ(sent[1]["tool"], "codex");
    EXPECT_EQ(t.shell.tooltip("main"), "Claude 5h●○○○○ 10% W●○○○○ 20%\nCodex  5h●●○○○ 30% W●●○○○ 40%");
    ASSERT_TRUE(cache->entry);
    EXPECT_EQ(cache->entry->data, list);
    EXPECT_EQ(cache->entry->last_fetch, t.now());
}

TEST_F(Refreshing, CacheIsFreshForLessThanTheIntervalInWholeSeconds) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        std::uint32_t nanos;  // of the second refresh; the first starts at .5 s
        bool fetches;
    };
    const Case cases[] = {
        {"same moment", 0, 500'000'000, false},
        {"179.9 s later", 180, 400'000'000, false},
        {"exactly the span", 180, 500'000'000, true},
        {"past the span", 181, 0, true},
        // Hours-old numbers must not pass for current ones after the clock
        // goes back, also by less than a second.
        {"clock set back two hours", -7200, 500'000'000, true},
        {"clock set back half a second", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t2;
        t2.app->state.manage<UsageCache>();
        AppConfig config;
        config.interval_minutes = 3;
        t2.store_config(config);
        const UtcTime start{1735689600, 500'000'000};
        t2.set_now(start);
        refresh_usage(t2.app, false);
        t2.set_now({start.seconds + c.seconds, c.nanos});
        auto list = refresh_usage(t2.app, false);
        EXPECT_EQ(t2.fetches().size(), c.fetches ? 2u : 1u);
        EXPECT_EQ(list.size(), 2u);
        EXPECT_EQ(t2.shell.events().size(), 2u) << "both paths send the list";
    }
}

TEST_F(Refreshing, ForceFetchesAndRewritesAFreshCache) {
    configure([](AppConfig&) {});
    refresh_usage(t.app, false);
    t.advance(10);
    t.answer = [this](const AppConfig&) {
        FetchResults r;
        r.claude = ok_usage(ToolKind::Claude, 55, 66, t.now());
        return r;
    };
    auto list = refresh_usage(t.app, true);
    EXPECT_EQ(t.fetches().size(), 2u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(cache->entry->data, list);
    EXPECT_EQ(cache->entry->last_fetch, t.now());
}

TEST_F(Refreshing, BothProvidersOffCachesAndSendsAnEmptyList) {
    configure([](AppConfig& c) {
        c.claude_enabled = false;
        c.codex_enabled = false;
        c.notify_threshold = 1;
    });
    EXPECT_TRUE(refresh_usage(t.app, true).empty());
    EXPECT_EQ(t.shell.events().at(0).payload, "[]");
    EXPECT_EQ(t.shell.tooltip("main"), "No tools");
    EXPECT_TRUE(t.shell.notifications().empty());
    ASSERT_TRUE(cache->entry);
    EXPECT_TRUE(cache->entry->data.empty());
    EXPECT_TRUE(refresh_usage(t.app, false).empty());
    EXPECT_EQ(t.fetches().size(), 1u) << "the empty list is served from the cache";
}

TEST_F(Refreshing, NotifiesEachCrossingOnceInOrder) {
    configure([](AppConfig& c) { c.notify_threshold = 80; });
    t.answer = [this](const AppConfig&) {
        FetchResults r;
        r.claude = ok_usage(ToolKind::Claude, 83.6, 95, t.now());
        r.codex = ok_usage(ToolKind::Codex, 79.5, 80, t.now());
        return r;
    };
    refresh_usage(t.app, true);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"Claude 5-hour window exceeded 80% (84%)",
                                                  "Claude weekly window exceeded 80% (95%)",
                                                  "Codex weekly window exceeded 80% (80%)"}));
    refresh_usage(t.app, true);
    EXPECT_EQ(t.shell.notifications().size(), 3u) << "no second alert while above";
}

TEST_F(Refreshing, NotificationsSpeakTheSettingsLanguage) {
    configure([](AppConfig& c) {
        c.language = "auto";
        c.notify_threshold = 80;
    });
    t.ui_language = "ja-JP";
    t.answer = [this](const AppConfig&) {
        FetchResults r;
        r.claude = ok_usage(ToolKind::Claude, 83.6, 100, t.now());
        return r;
    };
    refresh_usage(t.app, true);
    EXPECT_EQ(bodies(), (std::vector<std::string>{"Claude の5時間枠が 80% を超えました（84%）",
                                                  "Claude の1週間枠が 80% を超えました（100%）"}));
    EXPECT_EQ(t.shell.tooltip("main"), "Claude 5h●●●●● 84% 週●●●●● 100%");
}

TEST_F(Refreshing, ACacheHitNeverNotifies) {
    configure([](AppConfig& c) {
        c.notify_enabled = false;
        c.notify_threshold = 10;
    });
    refresh_usage(t.app, true);
    configure([](AppConfig& c) { c.notify_threshold = 10; });
    refresh_usage(t.app, false);
    EXPECT_EQ(t.fetches().size(), 1u);
    EXPECT_TRUE(t.shell.notifications().empty());
    EXPECT_TRUE(notified->windows.empty());
}

TEST_F(Refreshing, NotificationsOffLeaveTheSetAlone) {
    configure([](AppConfig& c) {
        c.notify_enabled = false;
        c.notify_threshold = 50;
    });
    notified->windows.insert({ToolKind::Claude, 0});  // Claude's 5-hour window is at 10 %, below
    refresh_usage(t.app, true);
    EXPECT_TRUE(t.shell.notifications().empty());
    EXPECT_EQ(notified->windows.size(), 1u);
}

TEST_F(Refreshing, AFailedNotificationDoesNotStopTheNext) {
    configure([](AppConfig& c) { c.notify_threshold = 5; });
    t.shell.fail("show_notification");
    refresh_usage(t.app, true);
    EXPECT_EQ(t.shell.calls_of("show_notification").size(), 4u);
}

TEST_F(Refreshing, VersionIsProbedOnceAndKept) {
    configure([](AppConfig&) {});
    refresh_usage(t.app, true);
    refresh_usage(t.app, true);
    EXPECT_EQ(t.probes.load(), 1);
    for (const auto& f : t.fetches()) EXPECT_EQ(f.claude_version, "2.0.1");
}

TEST_F(Refreshing, AFailedProbeGivesTheFallbackVersionForGood) {
    configure([](AppConfig&) {});
    t.app->probe_claude_version = [this]() -> std::string {
        ++t.probes;
        throw std::runtime_error("probe died");
    };
    refresh_usage(t.app, true);
    refresh_usage(t.app, true);
    EXPECT_EQ(t.probes.load(), 1);
    EXPECT_EQ(t.fetches().at(0).claude_version, "2.1.197");
    EXPECT_EQ(t.fetches().at(1).claude_version, "2.1.197");
}

TEST_F(Refreshing, OverlappingRefreshesEachFetchWithoutHoldingLocks) {
    configure([](AppConfig&) {});
    std::barrier both(2);
    std::atomic<int> calls{0};
    t.answer = [&](const AppConfig&) {
        int n = calls++;
        both.arrive_and_wait();  // both are inside the fetch at once
        FetchResults r;
        r.claude = ok_usage(ToolKind::Claude, n == 0 ? 11 : 22, 0, t.now());
        return r;
    };
    std::jthread first([&] { refresh_usage(t.app, false); });
    std::jthread second([&] { refresh_usage(t.app, false); });
    first.join();
    second.join();
    EXPECT_EQ(t.fetches().size(), 2u);
    ASSERT_TRUE(cache->entry);
    const double kept = cache->entry->data.at(0).five_hour.used_percent;
    EXPECT_TRUE(kept == 11 || kept == 22);
}

TEST_F(Refreshing, RateLimitedFallsBackToTheLastGoodRecord) {
    configure([](AppConfig& c) { c.codex_enabled = false; });
    refresh_usage(t.app, true);  // stores Claude's good record
    const UtcTime good_at = t.now();
    t.advance(600);
    t.answer = [this](const AppConfig&) {
        FetchResults r;
        r.claude = status_usage(ToolKind::Claude, ToolStatus::rate_limited(), t.now());
        return r;
    };
    auto list = refresh_usage(t.app, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].stale);
    EXPECT_EQ(list[0].status, ToolStatus::ok());
    EXPECT_EQ(list[0].fetched_at, good_at);
    EXPECT_EQ(cache->entry->data, list);
}

TEST(RefreshWithoutSharedState, AlwaysFetchesAndSetsNoTooltip) {
    TestApp t;
    AppConfig config;
    config.notify_threshold = 1;
    t.store_config(config);
    refresh_usage(t.app, false);
    refresh_usage(t.app, false);
    EXPECT_EQ(t.fetches().size(), 2u);
    EXPECT_TRUE(t.shell.notifications().empty());
    EXPECT_TRUE(t.shell.calls_of("set_tray_tooltip").empty());
    EXPECT_EQ(t.shell.events().size(), 2u);
}

}  // namespace
}  // namespace tallymere::app
