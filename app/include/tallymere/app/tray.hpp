#pragma once
// The tray icon's handlers, its menu texts and the window's always-on-top.
#include <string>

#include "tallymere/app/app.hpp"
#include "tallymere/app/shell.hpp"

namespace tallymere::app {

// Texts of the three fixed menu items.
struct FixedMenuTexts {
    const char* refresh;
    const char* settings;
    const char* quit;
};
FixedMenuTexts fixed_menu_texts(bool english);

// "Update available (v1.2.0)" or its Japanese form.
std::string update_menu_text(const std::string& version, bool english);

// Main-thread handlers of the tray icon "main".
void on_tray_menu_event(const AppHandle& app, const MenuItemId& id);
void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);

// Sets the three fixed items' texts; does nothing before set-up.
void relabel_tray_menu(const AppHandle& app, bool english);

// Puts the "update" item, labelled with `version`, first in the menu.
ShellError rebuild_tray_menu(const AppHandle& app, const std::string& version);

void apply_always_on_top(const AppHandle& app, bool on);

}  // namespace tallymere::app
