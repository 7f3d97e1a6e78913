#pragma once
// The Qt desktop behind the application's Shell interface: window "main",
// tray icons, menus, notifications, start at logon and the process.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QIcon>
#include <QObject>

#include <tallymere/app/shell.hpp>

#include "main_thread.hpp"

class QAction;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace tallymere::desktop {

class DesktopNotifications;
class StatusNotifierItem;
class WindowControl;

class QtShell : public app::Shell {
public:
    using EventSink = std::function<void(const std::string& name, const std::string& json_payload)>;

    // Constructed on the main thread.
    explicit QtShell(std::optional<app::IconImage> default_icon = std::nullopt);
    ~QtShell() override;

    // Main thread. The window must outlive the shell or be unset first.
    void set_main_window(WindowControl* window);
    void set_default_window_icon(std::optional<app::IconImage> icon);
    // Every size of the default icon; tray icons showing it use these.
    void set_default_icon_sizes(QIcon icon);
    // Notifications go to the desktop's service while it is there, to a
    // balloon beside the tray icon otherwise.
    void set_desktop_notifications(std::shared_ptr<const DesktopNotifications> service);
    // Moves the tray icons to a StatusNotifierItem host that appears later
    // (and back when it goes), keeping their tooltip and menu. Main thread,
    // before the first tray icon.
    void follow_tray_hosts();
    void set_event_sink(EventSink sink);
    // Run just before a restart starts the new process (frees the instance claim).
    void set_before_restart(std::function<void()> hook);
    // Main thread, once the event loop has ended: waiting callers are let go,
    // later calls refused, and the tray icons leave the tray.
    void shut_down();

    bool has_main_window() override;
    std::optional<bool> main_window_visible() override;
    app::ShellError show_main_window() override;
    app::ShellError hide_main_window() override;
    app::ShellError focus_main_window() override;
    app::ShellError set_main_window_always_on_top(bool on) override;

    std::optional<app::IconImage> default_window_icon() override;

    app::ShellError create_menu_item(const app::MenuItemId& id, const std::string& text, bool enabled,
                                     const std::optional<std::string>& accelerator) override;
    app::ShellError set_menu_item_text(const app::MenuItemId& id, const std::string& text) override;
    std::expected<app::MenuId, std::string> create_menu(const std::vector<app::MenuItemId>& items) override;

    app::ShellError create_tray_icon(app::TrayIconSpec spec) override;
    bool has_tray_icon(const std::string& icon_id) override;
    app::ShellError set_tray_menu(const std::string& icon_id, app::MenuId menu) override;
    app::ShellError set_tray_tooltip(const std::string& icon_id, const std::string& text) override;

    app::ShellError emit_event(const std::string& name, const std::string& json_payload) override;
    app::ShellError show_notification(const std::string& title, const std::string& body) override;

    app::ShellError enable_autostart() override;
    app::ShellError disable_autostart() override;
    bool autostart_enabled() override;

    void exit(int code) override;
    void restart() override;

    // Main thread only; null when absent. For the program's wiring and tests.
    QSystemTrayIcon* tray_icon(const std::string& id) const;
    QAction* menu_item(const app::MenuItemId& id) const;

private:
    struct Tray {
        std::unique_ptr<QSystemTrayIcon> icon;
        // Set while the icon is shown through a host that came after Qt chose
        // its own tray kind; the Qt icon is hidden meanwhile.
        std::unique_ptr<StatusNotifierItem> sni;
        app::MenuId menu = 0;
        bool menu_on_left_click = false;
        std::function<void(const app::MenuItemId&)> on_menu_event;
        std::function<void(const app::TrayIconEvent&)> on_icon_event;
    };

    app::ShellError window_change(std::function<void(WindowControl&)> change);
    app::ShellError on_main_and_wait(std::function<app::ShellError()> fn);
    app::ShellError attach_menu(Tray& tray, app::MenuId menu);
    void menu_item_clicked(QMenu* menu, const app::MenuItemId& id);
    void icon_activated(const std::string& icon_id, int reason);
    QIcon icon_for(const std::optional<app::IconImage>& image);
    void tray_host_changed(bool present);
    void show_through_host(const std::string& icon_id, Tray& tray);
    app::ShellError show_balloon(const std::string& title, const std::string& body);

    MainThread main_;
    std::atomic<WindowControl*> window_ = nullptr;
    mutable std::mutex icon_mutex_;
    std::optional<app::IconImage> default_icon_;
    QIcon default_icon_sizes_;  // main thread
    std::shared_ptr<const DesktopNotifications> notifications_;  // main thread
    // Main thread. Whether Qt's own tray speaks to a host on the bus: decided
    // by Qt once, when the first icon is made.
    std::optional<bool> qt_tray_on_bus_;
    std::unique_ptr<QDBusServiceWatcher> host_watch_;
    QObject owner_;  // parent of the menu items
    std::map<app::MenuItemId, QAction*> items_;
    std::map<app::MenuId, std::unique_ptr<QMenu>> menus_;
    app::MenuId next_menu_ = 1;
    std::map<std::string, Tray> trays_;
    EventSink event_sink_;
    std::function<void()> before_restart_;
};

}  // namespace tallymere::desktop
