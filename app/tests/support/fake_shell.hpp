#pragma once
// A Shell that records every call and keeps just enough desktop state to
// answer like the real one. Thread-safe; failures can be injected by name.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tallymere/app/shell.hpp"

namespace tallymere::app::testing {

struct EmittedEvent {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;
};

struct Notification {
    std::string title;
    std::string body;
};

class FakeShell : public Shell {
public:
    // Desktop state before the calls.
    bool window_exists = true;
    bool window_visible = false;
    bool visibility_question_fails = false;
    // Whether the program starts at logon; a failed change leaves it.
    bool autostart = false;

    // Calls by their method name whose result is an error "<name> failed".
    void fail(const std::string& method);
    void mend(const std::string& method);

    // What happened, in order: one entry per call, "method" or "method arg".
    std::vector<std::string> calls() const;
    std::vector<std::string> calls_of(const std::string& method) const;
    void clear_calls();

    std::vector<EmittedEvent> events() const;
    std::vector<Notification> notifications() const;
    std::optional<std::string> tooltip(const std::string& icon_id) const;
    // The ids of the menu the icon shows.
    std::vector<MenuItemId> tray_menu(const std::string& icon_id) const;
    std::optional<std::string> item_text(const MenuItemId& id) const;
    std::optional<TrayIconSpec> tray_icon(const std::string& icon_id) const;
    std::vector<int> exit_codes() const;
    bool always_on_top() const;

    // Blocks until `done` holds (checked after each call) or the time is up.
    bool wait_until(const std::function<bool(const FakeShell&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    bool wait_for_events(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    bool has_main_window() override;
    std::optional<bool> main_window_visible() override;
    ShellError show_main_window() override;
    ShellError hide_main_window() override;
    ShellError focus_main_window() override;
    ShellError set_main_window_always_on_top(bool on) override;
    std::optional<IconImage> default_window_icon() override;
    ShellError create_menu_item(const MenuItemId& id, const std::string& text, bool enabled,
                                const std::optional<std::string>& accelerator) override;
    ShellError set_menu_item_text(const MenuItemId& id, const std::string& text) override;
    std::expected<MenuId, std::string> create_menu(const std::vector<MenuItemId>& items) override;
    ShellError create_tray_icon(TrayIconSpec spec) override;
    bool has_tray_icon(const std::string& icon_id) override;
    ShellError set_tray_menu(const std::string& icon_id, MenuId menu) override;
    ShellError set_tray_tooltip(const std::string& icon_id, const std::string& text) override;
    ShellError emit_event(const std::string& name, const std::string& json_payload) override;
    ShellError show_notification(const std::string& title, const std::string& body) override;
    ShellError enable_autostart() override;
    ShellError disable_autostart() override;
    bool autostart_enabled() override;
    void exit(int code) override;
    void restart() override;

private:
    // Records the call; the injected error when `method` is set to fail.
    ShellError record(const std::string& method, const std::string& detail = {});

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<std::string> failing_;
    std::vector<std::string> calls_;
    std::vector<EmittedEvent> events_;
    std::vector<Notification> notifications_;
    std::map<MenuItemId, std::string> items_;
    std::map<MenuId, std::vector<MenuItemId>> menus_;
    MenuId next_menu_ = 1;
    std::map<std::string, TrayIconSpec> icons_;
    std::vector<int> exit_codes_;
    bool on_top_ = false;
};

}  // namespace tallymere::app::testing
