#include "qt_shell.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "window_control.hpp"

using namespace tallymere;
using desktop::QtShell;
using namespace std::chrono_literals;

namespace {

struct FakeWindow : desktop::WindowControl {
    bool visible = false;
    bool on_top = true;
    std::vector<std::string> calls;
    bool is_visible() const override { return visible; }
    void show() override { visible = true, calls.push_back("show"); }
    void hide() override { visible = false, calls.push_back("hide"); }
    void focus() override { calls.push_back("focus"); }
    void set_always_on_top(bool on) override { on_top = on, calls.push_back("on-top"); }
};

// Runs `work` on a worker thread while the main thread handles events.
template <class F>
void on_worker(F work) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();
}

class ShellTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(shell.create_menu_item("refresh", "Refresh now", true, std::nullopt), std::nullopt);
        ASSERT_EQ(shell.create_menu_item("quit", "Exit", true, std::nullopt), std::nullopt);
        ASSERT_EQ(shell.create_menu_item("update", "", true, std::nullopt), std::nullopt);
        auto menu = shell.create_menu({"refresh", "quit"});
        ASSERT_TRUE(menu);
        first_menu = *menu;
        shell.set_main_window(&window);
    }
    app::TrayIconSpec spec(const std::string& id, app::MenuId menu) {
        app::TrayIconSpec s;
        s.id = id;
        s.tooltip = "Tallymere";
        s.menu = menu;
        s.on_menu_event = [this](const app::MenuItemId& item) { menu_ids.push_back(item); };
        s.on_icon_event = [this](const app::TrayIconEvent& e) { icon_events.push_back(e); };
        return s;
    }
    std::vector<QString> menu_texts() {
        std::vector<QString> texts;
        for (QAction* action : shell.tray_icon("main")->contextMenu()->actions()) texts.push_back(action->text());
        return texts;
    }
    FakeWindow window;
    QtShell shell;
    app::MenuId first_menu = 0;
    std::vector<std::string> menu_ids;
    std::vector<app::TrayIconEvent> icon_events;
};

}  // namespace

TEST_F(ShellTest, TrayIconStartsWithItsIconTooltipAndMenu) {
    shell.set_default_window_icon(app::IconImage{2, 1, {255, 0, 0, 255, 0, 0, 255, 255}});
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    EXPECT_TRUE(shell.has_tray_icon("main"));
    EXPECT_FALSE(shell.has_tray_icon("other"));
    EXPECT_EQ(shell.tray_icon("main")->toolTip(), "Tallymere");
    EXPECT_FALSE(shell.tray_icon("main")->icon().isNull());
    EXPECT_EQ(menu_texts(), (std::vector<QString>{"Refresh now", "Exit"}));
}

TEST_F(ShellTest, RefusesUnknownAndRepeatedIds) {
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    EXPECT_NE(shell.create_menu_item("quit", "Again", true, std::nullopt), std::nullopt);
    EXPECT_NE(shell.set_menu_item_text("missing", "x"), std::nullopt);
    EXPECT_FALSE(shell.create_menu({"update", "missing"}));
    EXPECT_NE(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    EXPECT_NE(shell.create_tray_icon(spec("second", 999)), std::nullopt);
    EXPECT_FALSE(shell.has_tray_icon("second"));
    EXPECT_NE(shell.set_tray_tooltip("second", "x"), std::nullopt);
    EXPECT_NE(shell.set_tray_menu("second", first_menu), std::nullopt);
    // An unknown menu leaves the old one in place.
    EXPECT_NE(shell.set_tray_menu("main", 999), std::nullopt);
    EXPECT_EQ(menu_texts(), (std::vector<QString>{"Refresh now", "Exit"}));
    EXPECT_EQ(shell.tray_icon("main")->toolTip(), "Tallymere");
}

TEST_F(ShellTest, NotificationNeedsATrayIcon) {
    EXPECT_NE(shell.show_notification("Tallymere", "body"), std::nullopt);
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    EXPECT_EQ(shell.show_notification("Tallymere", "body"), std::nullopt);
}

TEST_F(ShellTest, TrayChangesFromAWorkerAreDoneWhenTheCallReturns) {
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    QString tooltip_seen;
    std::vector<QString> menu_seen;
    on_worker([&] {
        EXPECT_EQ(shell.set_tray_tooltip("main", "Claude 5h●●○○○ 40%\nCodex: Not found"), std::nullopt);
        tooltip_seen = shell.tray_icon("main")->toolTip();
        EXPECT_EQ(shell.set_menu_item_text("update", "Update available (v1.2.0)"), std::nullopt);
        auto menu = shell.create_menu({"update", "refresh", "quit"});
        ASSERT_TRUE(menu);
        EXPECT_EQ(shell.set_tray_menu("main", *menu), std::nullopt);
        for (QAction* action : shell.tray_icon("main")->contextMenu()->actions()) menu_seen.push_back(action->text());
    });
    EXPECT_EQ(tooltip_seen, QString::fromUtf8("Claude 5h●●○○○ 40%\nCodex: Not found"));
    EXPECT_EQ(menu_seen, (std::vector<QString>{"Update available (v1.2.0)", "Refresh now", "Exit"}));
}

TEST_F(ShellTest, WindowChangesFromAWorkerArePostedInOrder) {
    // No events are handled while the worker runs: it must not wait for them.
    std::thread([&] {
        EXPECT_EQ(shell.show_main_window(), std::nullopt);
        EXPECT_EQ(shell.focus_main_window(), std::nullopt);
        EXPECT_EQ(shell.set_main_window_always_on_top(false), std::nullopt);
    }).join();
    EXPECT_TRUE(window.calls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus", "on-top"}));
    EXPECT_FALSE(window.on_top);
    std::optional<bool> visible;
    on_worker([&] { visible = shell.main_window_visible(); });
    EXPECT_EQ(visible, true);
}

TEST(ShellWithoutWindow, WindowOperationsFail) {
    QtShell shell;
    EXPECT_FALSE(shell.has_main_window());
    EXPECT_EQ(shell.main_window_visible(), std::nullopt);
    EXPECT_NE(shell.show_main_window(), std::nullopt);
    EXPECT_NE(shell.hide_main_window(), std::nullopt);
    EXPECT_NE(shell.focus_main_window(), std::nullopt);
    EXPECT_NE(shell.set_main_window_always_on_top(true), std::nullopt);
}

TEST_F(ShellTest, AfterShutDownWorkersGetAnErrorInsteadOfWaiting) {
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    shell.shut_down();
    EXPECT_EQ(shell.tray_icon("main"), nullptr);  // gone from the tray
    std::optional<std::string> tooltip_error, event_error;
    std::optional<bool> visible = true;
    std::thread([&] {
        tooltip_error = shell.set_tray_tooltip("main", "late");
        visible = shell.main_window_visible();
        event_error = shell.emit_event("usage-updated", "[]");
    }).join();
    EXPECT_NE(tooltip_error, std::nullopt);
    EXPECT_NE(event_error, std::nullopt);
    EXPECT_EQ(visible, std::nullopt);
}

TEST_F(ShellTest, ClicksReachTheHandlersOfTheIconThatShowsTheMenu) {
    ASSERT_EQ(shell.create_tray_icon(spec("main", first_menu)), std::nullopt);
    shell.tray_icon("main")->contextMenu()->actions().at(1)->trigger();
    EXPECT_EQ(menu_ids, (std::vector<std::string>{"quit"}));
    // A replaced menu: its items now report through the new one only.
    auto menu = shell.create_menu({"update", "refresh", "quit"});
    ASSERT_TRUE(menu);
    ASSERT_EQ(shell.set_tray_menu("main", *menu), std::nullopt);
    shell.tray_icon("main")->contextMenu()->actions().at(0)->trigger();
    EXPECT_EQ(menu_ids, (std::vector<std::string>{"quit", "update"}));
    emit shell.tray_icon("main")->activated(QSystemTrayIcon::Trigger);
    emit shell.tray_icon("main")->activated(QSystemTrayIcon::Unknown);
    ASSERT_EQ(icon_events.size(), 1u);
    EXPECT_EQ(icon_events[0].kind, app::TrayIconEvent::Kind::Click);
    EXPECT_EQ(icon_events[0].button, app::MouseButton::Left);
    EXPECT_EQ(icon_events[0].state, app::ButtonState::Up);
}

TEST_F(ShellTest, EventsReachThePageInOrder) {
    std::vector<std::string> sent;
    shell.set_event_sink([&](const std::string& name, const std::string& payload) { sent.push_back(name + " " + payload); });
    std::thread([&] {
        EXPECT_EQ(shell.emit_event("usage-updated", "[]"), std::nullopt);
        EXPECT_EQ(shell.emit_event("update-ready", R"({"version":"1.2.0","notes":null})"), std::nullopt);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, (std::vector<std::string>{"usage-updated []", R"(update-ready {"version":"1.2.0","notes":null})"}));
}

TEST(ShellExit, ExitFromAWorkerEndsTheEventLoopWithItsCode) {
    QtShell shell;
    std::thread worker;
    QTimer::singleShot(0, [&] { worker = std::thread([&] { shell.exit(7); }); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    worker.join();
}
