#include "tallymere/app/setup.hpp"

#include <utility>

#include "tallymere/app/refresh.hpp"
#include "tallymere/app/tray.hpp"
#include "tallymere/app/update.hpp"
#include "tallymere/core/store.hpp"
#include "tasks.hpp"

namespace tallymere::app {

std::expected<void, std::string> setup_app(const AppHandle& app) {
    Shell& shell = app->shell;
    const AppConfig config = load_config(app->data_folder);
    const FixedMenuTexts texts = fixed_menu_texts(english_for(*app, config.language));

    const TrayMenuItems items{"refresh", "settings", "quit", "update"};
    const std::pair<const MenuItemId*, const char*> created[] = {
        {&items.refresh, texts.refresh}, {&items.settings, texts.settings}, {&items.quit, texts.quit}, {&items.update, ""}};
    for (const auto& [id, text] : created) {
        if (auto error = shell.create_menu_item(*id, text, true, std::nullopt)) return std::unexpected(*error);
    }
    auto menu = shell.create_menu({items.refresh, items.settings, items.quit});
    if (!menu) return std::unexpected(menu.error());
    app->state.manage<TrayMenuItems>(items);

    TrayIconSpec spec;
    spec.id = "main";
    spec.icon = shell.default_window_icon();
    spec.tooltip = app->product_name;
    spec.menu = *menu;
    spec.menu_on_left_click = false;
    spec.on_menu_event = [app](const MenuItemId& id) { on_tray_menu_event(app, id); };
    spec.on_icon_event = [app](const TrayIconEvent& event) { on_tray_icon_event(app, event); };
    if (auto error = shell.create_tray_icon(std::move(spec))) return std::unexpected(*error);

    apply_always_on_top(app, config.always_on_top);
    if (config.show_on_startup && shell.has_main_window()) {
        (void)shell.show_main_window();
        (void)shell.focus_main_window();
    }

    app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    spawn_update_check(app);

    auto [sender, receiver] = make_interval_channel(config.interval_minutes);
    app->state.manage<IntervalSender>(std::move(sender));
    app->state.manage<NotifiedWindowsState>();
    app->state.manage<UsageCache>();

    start_task(app, [receiver = std::move(receiver)](const AppHandle& a, std::stop_token stop) mutable {
        poll_loop(a, std::move(receiver), stop);
    });
    return {};
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
    Shell& shell = app->shell;
    if (!shell.has_main_window()) return;
    (void)shell.show_main_window();
    (void)shell.focus_main_window();
}

}  // namespace tallymere::app
