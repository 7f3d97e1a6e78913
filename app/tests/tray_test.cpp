#include <gtest/gtest.h>

#include "support/test_app.hpp"
#include "tallymere/app/setup.hpp"
#include "tallymere/app/tray.hpp"

namespace tallymere::app {
namespace {

using testing::TestApp;
using Kind = TrayIconEvent::Kind;

// The tray as set-up leaves it, without the set-up's own tasks.
void build_tray(TestApp& t, bool english = true) {
    AppConfig config;
    config.language = english ? "en" : "ja";
    config.show_on_startup = false;
    t.store_config(config);
    ASSERT_TRUE(setup_app(t.app).has_value());
    t.tasks.join_all();
    t.shell.clear_calls();
}

TEST(TrayIconEvent, OnlyALeftButtonReleaseTogglesTheWindow) {
    struct Case {
        const char* name;
        TrayIconEvent event;
        bool visible;
        std::vector<std::string> calls;
        bool refreshes;
    };
    const TrayIconEvent left_up{Kind::Click, MouseButton::Left, ButtonState::Up};
    const std::vector<std::string> show = {"main_window_visible", "show_main_window", "focus_main_window"};
    const Case cases[] = {
        {"left up, hidden", left_up, false, show, true},
        {"left up, visible", left_up, true, {"main_window_visible", "hide_main_window"}, false},
        {"left down", {Kind::Click, MouseButton::Left, ButtonState::Down}, false, {}, false},
        {"right up", {Kind::Click, MouseButton::Right, ButtonState::Up}, false, {}, false},
        {"middle up", {Kind::Click, MouseButton::Middle, ButtonState::Up}, false, {}, false},
        {"double click", {Kind::DoubleClick, MouseButton::Left, ButtonState::Up}, false, {}, false},
        {"enter", {Kind::Enter, MouseButton::Left, ButtonState::Up}, false, {}, false},
        {"move", {Kind::Move, MouseButton::Left, ButtonState::Up}, false, {}, false},
        {"leave", {Kind::Leave, MouseButton::Left, ButtonState::Up}, false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        t.shell.window_visible = c.visible;
        on_tray_icon_event(t.app, c.event);
        t.tasks.join_all();
        auto calls = t.shell.calls();
        // A refresh adds its own calls after the window's.
        calls.resize(std::min(calls.size(), c.calls.size()));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(t.fetches().size(), c.refreshes ? 1u : 0u);
    }
}

TEST(TrayIconEvent, FailedVisibilityQuestionShowsTheWindow) {
    TestApp t;
    t.shell.visibility_question_fails = true;
    t.shell.window_visible = true;
    on_tray_icon_event(t.app, {Kind::Click, MouseButton::Left, ButtonState::Up});
    t.tasks.join_all();
    EXPECT_EQ(t.shell.calls_of("show_main_window").size(), 1u);
    EXPECT_EQ(t.fetches().size(), 1u);
}

TEST(TrayIconEvent, NoWindowNoAction) {
    TestApp t;
    t.shell.window_exists = false;
    on_tray_icon_event(t.app, {Kind::Click, MouseButton::Left, ButtonState::Up});
    t.tasks.join_all();
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_TRUE(t.fetches().empty());
}

TEST(TrayIconEvent, ShowingServesAFreshCache) {
    TestApp t;
    build_tray(t);
    on_tray_icon_event(t.app, {Kind::Click, MouseButton::Left, ButtonState::Up});
    t.tasks.join_all();
    t.shell.window_visible = false;
    on_tray_icon_event(t.app, {Kind::Click, MouseButton::Left, ButtonState::Up});
    t.tasks.join_all();
    // set-up's poll loop fetched once; neither click needed the vendors again.
    EXPECT_EQ(t.fetches().size(), 1u);
    EXPECT_EQ(t.shell.events().size(), 2u);
}

TEST(TrayMenuEvent, EachIdDoesItsOwnThing) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
        std::size_t fetches;
        std::vector<int> exits;
    };
    const Case cases[] = {
        {"quit", {"exit 0"}, 0, {0}},
        {"settings", {"show_main_window", "focus_main_window"}, 0, {}},
        {"update", {"show_main_window", "focus_main_window"}, 0, {}},
        {"refresh", {}, 1, {}},
        {"Refresh", {}, 0, {}},
        {"quit ", {}, 0, {}},
        {"", {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TestApp t;
        on_tray_menu_event(t.app, c.id);
        t.tasks.join_all();
        auto calls = t.shell.calls();
        std::erase_if(calls, [](const std::string& s) { return s.starts_with("emit_event"); });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(t.fetches().size(), c.fetches);
        EXPECT_EQ(t.shell.exit_codes(), c.exits);
    }
}

TEST(TrayMenuEvent, RefreshIsForcedWhateverTheCache) {
    TestApp t;
    build_tray(t);
    ASSERT_EQ(t.fetches().size(), 1u);
    on_tray_menu_event(t.app, "refresh");
    t.tasks.join_all();
    EXPECT_EQ(t.fetches().size(), 2u);
}

TEST(TrayMenuEvent, UpdateWithoutWindowSkipsOnlyTheWindow) {
    TestApp t;
    t.shell.window_exists = false;
    on_tray_menu_event(t.app, "update");
    t.tasks.join_all();
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_TRUE(t.shell.events().empty());
}

TEST(RelabelTrayMenu, SetsTheThreeFixedTextsOnly) {
    TestApp t;
    relabel_tray_menu(t.app, true);
    EXPECT_TRUE(t.shell.calls().empty()) << "nothing registered yet";

    build_tray(t, true);
    relabel_tray_menu(t.app, false);
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"set_menu_item_text refresh [今すぐ更新]",
                                                         "set_menu_item_text settings [設定]",
                                                         "set_menu_item_text quit [終了]"}));
    EXPECT_EQ(t.shell.item_text("update"), "");
    relabel_tray_menu(t.app, true);
    EXPECT_EQ(t.shell.item_text("refresh"), "Refresh now");
    EXPECT_EQ(t.shell.item_text("settings"), "Settings");
    EXPECT_EQ(t.shell.item_text("quit"), "Exit");
}

TEST(RelabelTrayMenu, AFailedTextDoesNotStopTheNext) {
    TestApp t;
    build_tray(t, true);
    t.shell.fail("set_menu_item_text");
    relabel_tray_menu(t.app, false);
    EXPECT_EQ(t.shell.calls_of("set_menu_item_text").size(), 3u);
}

TEST(RebuildTrayMenu, PutsTheUpdateItemFirstInTheStoredLanguage) {
    for (bool english : {true, false}) {
        TestApp t;
        build_tray(t, english);
        EXPECT_EQ(t.shell.tray_menu("main"), (std::vector<MenuItemId>{"refresh", "settings", "quit"}));
        EXPECT_EQ(rebuild_tray_menu(t.app, "1.2.0"), std::nullopt);
        EXPECT_EQ(t.shell.tray_menu("main"), (std::vector<MenuItemId>{"update", "refresh", "settings", "quit"}));
        EXPECT_EQ(t.shell.item_text("update"), english ? "Update available (v1.2.0)" : "更新があります (v1.2.0)");
    }
}

TEST(RebuildTrayMenu, BeforeSetUpSucceedsWithoutTouchingTheShell) {
    TestApp t;
    EXPECT_EQ(rebuild_tray_menu(t.app, "1.2.0"), std::nullopt);
    EXPECT_TRUE(t.shell.calls().empty());
}

TEST(RebuildTrayMenu, ReturnsTheFirstFailure) {
    struct Case {
        const char* failing;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"set_menu_item_text", {"set_menu_item_text update [Update available (v2.0.0)]"}},
        {"create_menu", {"set_menu_item_text update [Update available (v2.0.0)]", "create_menu update,refresh,settings,quit"}},
        {"set_tray_menu",
         {"set_menu_item_text update [Update available (v2.0.0)]", "create_menu update,refresh,settings,quit",
          "set_tray_menu main"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        TestApp t;
        build_tray(t, true);
        t.shell.fail(c.failing);
        EXPECT_EQ(rebuild_tray_menu(t.app, "2.0.0"), std::string(c.failing) + " failed");
        EXPECT_EQ(t.shell.calls(), c.calls);
    }
}

TEST(ApplyAlwaysOnTop, FollowsTheSwitchAndNeedsTheWindow) {
    TestApp t;
    apply_always_on_top(t.app, false);
    apply_always_on_top(t.app, true);
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"set_main_window_always_on_top false",
                                                         "set_main_window_always_on_top true"}));
    TestApp none;
    none.shell.window_exists = false;
    apply_always_on_top(none.app, true);
    EXPECT_TRUE(none.shell.calls().empty());
}

}  // namespace
}  // namespace tallymere::app
