#pragma once
// The Qt desktop behind the application's Shell interface: window "main",
// tray icons, menu items, notifications, start at logon and the process.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QIcon>
#include <QObject>

#include <tallymere/app/shell.hpp>

#include "main_thread.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tallymere::desktop {

class WindowControl;

class QtShell : public app::Shell {
public:
    using MenuHandler = std::function<void(const std::string& item_id)>;
    using IconHandler = std::function<void(const app::TrayIconEvent&)>;
    using EventSink = std::function<void(const std::string& name, const std::string& json_payload)>;

    // Constructed on the main thread. `window` may be null (no window "main");
    // it must outlive the shell.
    QtShell(QIcon default_icon, WindowControl* window);
    ~QtShell() override;

    void set_tray_handlers(MenuHandler on_menu, IconHandler on_icon);
    void set_event_sink(EventSink sink);
    // Run just before a restart starts the new process (releases the instance claim).
    void set_before_restart(std::function<void()> hook);
    // The event loop has ended: waiting callers are let go, later calls refused.
    void close();

    bool has_main_window() override;
    std::optional<bool> main_window_visible() override;
    app::ShellError show_main_window() override;
    app::ShellError hide_main_window() override;
    app::ShellError focus_main_window() override;
    app::ShellError set_main_window_always_on_top(bool on) override;

    app::ShellError create_menu_item(const std::string& id, const std::string& text, bool enabled) override;
    app::ShellError set_menu_item_text(const std::string& id, const std::string& text) override;
    app::ShellError create_tray_icon(const app::TrayIconSpec& spec) override;
    bool has_tray_icon(const std::string& id) override;
    app::ShellError set_tray_menu(const std::string& icon_id, const std::vector<std::string>& item_ids) override;
    app::ShellError set_tray_tooltip(const std::string& icon_id, const std::string& text) override;

    void emit_event(const std::string& name, const std::string& json_payload) override;
    app::ShellError show_notification(const std::string& title, const std::string& body) override;

    app::ShellError enable_autostart() override;
    app::ShellError disable_autostart() override;

    void exit(int code) override;
    void restart() override;

    // Main thread only; null when absent. For the program's own wiring and tests.
    QSystemTrayIcon* tray_icon(const std::string& id) const;
    QAction* menu_item(const std::string& id) const;

private:
    struct TrayEntry {
        std::unique_ptr<QSystemTrayIcon> icon;
        std::unique_ptr<QMenu> menu;
        bool menu_on_left_click = false;
    };

    app::ShellError window_change(std::function<void(WindowControl&)> change);
    app::ShellError on_main_and_wait(std::function<app::ShellError()> fn);
    app::ShellError build_menu(TrayEntry& entry, const std::vector<std::string>& item_ids);

    MainThread main_;
    QIcon default_icon_;
    WindowControl* window_;
    QObject owner_;  // parent of the menu items
    std::map<std::string, QAction*> items_;
    std::map<std::string, TrayEntry> trays_;
    MenuHandler on_menu_;
    IconHandler on_icon_;
    EventSink event_sink_;
    std::function<void()> before_restart_;
};

}  // namespace tallymere::desktop
