#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "tallymere/app/setup.hpp"

namespace tallymere::app {
namespace {

using testing::TestApp;

std::vector<std::string> first_calls(const TestApp& t, std::size_t n) {
    auto calls = t.shell.calls();
    calls.resize(std::min(calls.size(), n));
    return calls;
}

TEST(SetupApp, BuildsTheTrayThenTheWindowInOrder) {
    struct Case {
        const char* language;
        const char* refresh;
        const char* settings;
        const char* quit;
    };
    const Case cases[] = {
        {"en", "Refresh now", "Settings", "Exit"},
        {"ja", "今すぐ更新", "設定", "終了"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TestApp t;
        AppConfig config;
        config.language = c.language;
        config.always_on_top = false;
        t.store_config(config);
        ASSERT_TRUE(setup_app(t.app).has_value());
        t.tasks.join_all();
        const std::vector<std::string> expected = {
            std::string("create_menu_item refresh [") + c.refresh + "]",
            std::string("create_menu_item settings [") + c.settings + "]",
            std::string("create_menu_item quit [") + c.quit + "]",
            "create_menu_item update []",
            "create_menu refresh,settings,quit",
            "create_tray_icon main",
            "set_main_window_always_on_top false",
            "show_main_window",
            "focus_main_window",
        };
        EXPECT_EQ(first_calls(t, expected.size()), expected);
        auto icon = t.shell.tray_icon("main");
        ASSERT_TRUE(icon);
        EXPECT_FALSE(icon->menu_on_left_click);
        ASSERT_TRUE(icon->icon);
        EXPECT_EQ(icon->icon->width, 32u);
        EXPECT_EQ(t.shell.tray_menu("main"), (std::vector<MenuItemId>{"refresh", "settings", "quit"}));
    }
}

TEST(SetupApp, FirstTooltipIsTheProductNameUntilTheFirstRefresh) {
    TestApp t;
    t.answer = [](const AppConfig&) {
        // Hold the first refresh back so the first tooltip can be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return FetchResults{};
    };
    ASSERT_TRUE(setup_app(t.app).has_value());
    EXPECT_EQ(t.shell.tooltip("main"), "Tallymere");
    t.tasks.join_all();
    EXPECT_EQ(t.shell.tooltip("main"), "No tools");
}

TEST(SetupApp, WithoutShowOnStartupOnlyTheTrayAppears) {
    TestApp t;
    AppConfig config;
    config.show_on_startup = false;
    t.store_config(config);
    ASSERT_TRUE(setup_app(t.app).has_value());
    t.tasks.join_all();
    EXPECT_TRUE(t.shell.calls_of("show_main_window").empty());
    EXPECT_TRUE(t.shell.calls_of("focus_main_window").empty());
    EXPECT_EQ(t.shell.calls_of("set_main_window_always_on_top"),
              (std::vector<std::string>{"set_main_window_always_on_top true"}));
}

TEST(SetupApp, RegistersTheSharedStateBeforeThePollLoopRuns) {
    TestApp t;
    ASSERT_TRUE(setup_app(t.app).has_value());
    t.tasks.join_all();
    auto items = t.app->state.get<TrayMenuItems>();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->update, "update");
    auto slot = t.app->state.get<PendingUpdateSlot>();
    ASSERT_TRUE(slot && slot->cell);
    EXPECT_FALSE(slot->cell->update);
    ASSERT_TRUE(t.app->state.get<IntervalSender>());
    ASSERT_TRUE(t.app->state.get<NotifiedWindowsState>());
    auto cache = t.app->state.get<UsageCache>();
    ASSERT_TRUE(cache);
    // The poll loop's first refresh found the cache and filled it.
    ASSERT_TRUE(cache->entry);
    EXPECT_EQ(cache->entry->last_fetch, t.now());
    EXPECT_EQ(t.fetches().size(), 1u);
}

TEST(SetupApp, TrayFailuresAreFatalWindowFailuresAreNot) {
    struct Case {
        const char* failing;
        bool fatal;
    };
    const Case cases[] = {
        {"create_menu_item", true},       {"create_menu", true},       {"create_tray_icon", true},
        {"show_main_window", false},      {"focus_main_window", false}, {"set_main_window_always_on_top", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TestApp t;
        t.shell.fail(c.failing);
        auto done = setup_app(t.app);
        t.tasks.join_all();
        if (c.fatal) {
            ASSERT_FALSE(done.has_value());
            EXPECT_EQ(done.error(), std::string(c.failing) + " failed");
            EXPECT_FALSE(t.app->state.get<UsageCache>()) << "set-up stopped at the failure";
            EXPECT_TRUE(t.fetches().empty());
        } else {
            EXPECT_TRUE(done.has_value());
            EXPECT_EQ(t.fetches().size(), 1u);
        }
    }
}

TEST(SetupApp, TheFirstPollWaitHasTheStoredInterval) {
    TestApp t;
    t.app->minute = std::chrono::milliseconds(10);
    AppConfig config;
    config.interval_minutes = 15;
    t.store_config(config);
    ASSERT_TRUE(setup_app(t.app).has_value());
    ASSERT_TRUE(t.shell.wait_for_events(2));
    t.tasks.join_all();
    auto events = t.shell.events();
    // 15 minutes of 10 ms; the default interval would have woken after 30 ms.
    EXPECT_GE(events[1].at - events[0].at, std::chrono::milliseconds(150));
}

TEST(OnSecondInstance, ShowsAndFocusesWhateverTheWindowState) {
    for (bool visible : {false, true}) {
        TestApp t;
        t.shell.window_visible = visible;
        on_second_instance(t.app, {"tallymere", "--x"}, "/tmp");
        EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"show_main_window", "focus_main_window"}));
    }
    TestApp none;
    none.shell.window_exists = false;
    on_second_instance(none.app, {}, "");
    EXPECT_TRUE(none.shell.calls().empty());
}

}  // namespace
}  // namespace tallymere::app
