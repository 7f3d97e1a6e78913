#pragma once
// The narrow desktop interface that the application layer talks to.
// Implemented by the Qt shell; tests use a recording fake.
// (Interface sketch shared by the app and shell layers; refine together.)
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallymere::app {

// An error text; empty optional means success.
using ShellError = std::optional<std::string>;

struct TrayIconSpec {
    std::string id;                 // "main"
    std::string tooltip;            // first tooltip
    std::vector<std::string> menu;  // menu item ids, in order
    bool menu_on_left_click = false;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayIconEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

class Shell {
public:
    virtual ~Shell() = default;

    // Window "main". Calls from a worker thread are posted to the main thread.
    virtual bool has_main_window() = 0;
    virtual std::optional<bool> main_window_visible() = 0;  // absent when the question failed
    virtual ShellError show_main_window() = 0;
    virtual ShellError hide_main_window() = 0;
    virtual ShellError focus_main_window() = 0;
    virtual ShellError set_main_window_always_on_top(bool on) = 0;

    // Tray and menu. Calls from a worker thread run on the main thread and wait.
    virtual ShellError create_menu_item(const std::string& id, const std::string& text, bool enabled) = 0;
    virtual ShellError set_menu_item_text(const std::string& id, const std::string& text) = 0;
    virtual ShellError create_tray_icon(const TrayIconSpec& spec) = 0;
    virtual bool has_tray_icon(const std::string& id) = 0;
    virtual ShellError set_tray_menu(const std::string& icon_id, const std::vector<std::string>& item_ids) = 0;
    virtual ShellError set_tray_tooltip(const std::string& icon_id, const std::string& text) = 0;

    // The page.
    virtual void emit_event(const std::string& name, const std::string& json_payload) = 0;

    // Desktop notifications.
    virtual ShellError show_notification(const std::string& title, const std::string& body) = 0;

    // Start at logon.
    virtual ShellError enable_autostart() = 0;
    virtual ShellError disable_autostart() = 0;

    // Application lifetime.
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
};

}  // namespace tallymere::app
