#pragma once
// The narrow desktop interface that the application layer talks to.
// Implemented by the Qt shell; tests use a recording fake.
//
// Threads: every method may be called from any thread. The shell carries out
// window, tray and menu work on the main thread:
// - tray and menu changes (menu items, menus, tray icon, tooltip) asked for
//   from another thread run on the main thread while the caller waits, so the
//   result is the real outcome;
// - window changes (show, hide, focus, always-on-top) asked for from another
//   thread are posted to the main thread and return success at once.
// Called on the main thread, everything runs directly.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallymere::app {

// An error text; an empty optional means success.
using ShellError = std::optional<std::string>;

// Menu items are known by their id ("refresh", "settings", "quit", "update");
// the id is the item's handle. A menu is a handle the shell hands out.
using MenuItemId = std::string;
using MenuId = std::uint64_t;

// An RGBA image, 4 bytes a pixel, rows top to bottom.
struct IconImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    Kind kind = Kind::Click;
    MouseButton button = MouseButton::Left;  // Click and DoubleClick only
    ButtonState state = ButtonState::Up;     // Click only
};

struct TrayIconSpec {
    std::string id;                   // "main"
    std::optional<IconImage> icon;    // the default window icon
    std::string tooltip;              // first tooltip
    MenuId menu = 0;                  // from create_menu
    bool menu_on_left_click = false;  // false: the menu opens on a right click only
    // Run on the main thread. The menu handler gets the clicked item's id.
    std::function<void(const MenuItemId&)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Window "main": false before the event loop has created it.
    virtual bool has_main_window() = 0;
    // Absent when the question failed (or there is no window).
    virtual std::optional<bool> main_window_visible() = 0;
    virtual ShellError show_main_window() = 0;
    virtual ShellError hide_main_window() = 0;
    virtual ShellError focus_main_window() = 0;
    virtual ShellError set_main_window_always_on_top(bool on) = 0;

    // The application's default window icon (the built-in configuration's).
    virtual std::optional<IconImage> default_window_icon() = 0;

    // Menu items: created once, enabled or not, with an optional accelerator.
    virtual ShellError create_menu_item(const MenuItemId& id, const std::string& text, bool enabled,
                                        const std::optional<std::string>& accelerator) = 0;
    virtual ShellError set_menu_item_text(const MenuItemId& id, const std::string& text) = 0;
    // A new menu holding the given (already created) items in this order. An
    // item may sit in more than one menu; the newest one shows it.
    virtual std::expected<MenuId, std::string> create_menu(const std::vector<MenuItemId>& items) = 0;

    // Tray icons, registered with the shell under their id.
    virtual ShellError create_tray_icon(TrayIconSpec spec) = 0;
    virtual bool has_tray_icon(const std::string& icon_id) = 0;
    virtual ShellError set_tray_menu(const std::string& icon_id, MenuId menu) = 0;
    virtual ShellError set_tray_tooltip(const std::string& icon_id, const std::string& text) = 0;

    // Sends an event to every page listening; the payload is JSON text.
    virtual ShellError emit_event(const std::string& name, const std::string& json_payload) = 0;

    // Desktop notification with the given title and body.
    virtual ShellError show_notification(const std::string& title, const std::string& body) = 0;

    // Start at logon of the running program, no extra arguments. The error
    // says why the change could not be made.
    virtual ShellError enable_autostart() = 0;
    virtual ShellError disable_autostart() = 0;
    // Whether the program starts at the user's next logon.
    virtual bool autostart_enabled() = 0;

    // Asks the event loop to end with this exit code; returns at once.
    virtual void exit(int code) = 0;
    // Ends the process and starts the program again.
    virtual void restart() = 0;
};

}  // namespace tallymere::app
