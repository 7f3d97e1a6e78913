#include "tallymere/app/tray.hpp"

#include "tallymere/app/refresh.hpp"
#include "tallymere/app/update.hpp"
#include "tallymere/core/store.hpp"
#include "tasks.hpp"

namespace tallymere::app {
namespace {

void show_and_focus(Shell& shell) {
    if (!shell.has_main_window()) return;
    (void)shell.show_main_window();
    (void)shell.focus_main_window();
}

}  // namespace

FixedMenuTexts fixed_menu_texts(bool english) {
    if (english) return {"Refresh now", "Settings", "Exit"};
    return {"今すぐ更新", "設定", "終了"};
}

std::string update_menu_text(const std::string& version, bool english) {
    return (english ? "Update available (v" : "更新があります (v") + version + ")";
}

void on_tray_menu_event(const AppHandle& app, const MenuItemId& id) {
    if (id == "quit") {
        app->shell.exit(0);
    } else if (id == "refresh") {
        start_task(app, forced_refresh_task);
    } else if (id == "update") {
        show_and_focus(app->shell);
        start_task(app, announce_pending_update);
    } else if (id == "settings") {
        show_and_focus(app->shell);
    }
}

void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
    if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left ||
        event.state != ButtonState::Up) {
        return;
    }
    Shell& shell = app->shell;
    if (!shell.has_main_window()) return;
    if (shell.main_window_visible().value_or(false)) {
        (void)shell.hide_main_window();
        return;
    }
    (void)shell.show_main_window();
    (void)shell.focus_main_window();
    start_task(app, refresh_task);
}

void relabel_tray_menu(const AppHandle& app, bool english) {
    auto items = app->state.get<TrayMenuItems>();
    if (!items) return;
    FixedMenuTexts texts = fixed_menu_texts(english);
    (void)app->shell.set_menu_item_text(items->refresh, texts.refresh);
    (void)app->shell.set_menu_item_text(items->settings, texts.settings);
    (void)app->shell.set_menu_item_text(items->quit, texts.quit);
}

ShellError rebuild_tray_menu(const AppHandle& app, const std::string& version) {
    auto items = app->state.get<TrayMenuItems>();
    if (!items) return std::nullopt;
    bool english = english_for(*app, load_config(app->data_folder).language);
    if (auto error = app->shell.set_menu_item_text(items->update, update_menu_text(version, english))) return error;
    auto menu = app->shell.create_menu({items->update, items->refresh, items->settings, items->quit});
    if (!menu) return menu.error();
    if (!app->shell.has_tray_icon("main")) return std::nullopt;
    return app->shell.set_tray_menu("main", *menu);
}

void apply_always_on_top(const AppHandle& app, bool on) {
    if (!app->shell.has_main_window()) return;
    (void)app->shell.set_main_window_always_on_top(on);
}

}  // namespace tallymere::app
