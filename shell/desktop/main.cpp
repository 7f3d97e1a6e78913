// Tallymere: a tray application for the usage of two coding assistants.
#include <QApplication>

#include <tallymere/shell/webview/app_scheme.hpp>

#include "qt_runtime.hpp"

#ifdef TALLYMERE_STANDIN_RUN
#include <cstdio>

namespace {

// Stand-in for the application's run routine: the tray, its menu and the
// window toggle, nothing more.
int standin_run(tallymere::app::Runtime& runtime) {
    using namespace tallymere::app;
    Shell& shell = runtime.shell();
    ServiceRegistration guard;
    guard.kind = ServiceKind::SingleInstance;
    guard.name = "single-instance";
    guard.on_second_instance = [&shell](const std::vector<std::string>&, const std::string&) {
        shell.show_main_window();
        shell.focus_main_window();
    };
    runtime.register_service(std::move(guard));
    runtime.set_setup_hook([&shell]() -> std::expected<void, std::string> {
        shell.create_menu_item("refresh", "Refresh now", true, std::nullopt);
        shell.create_menu_item("settings", "Settings", true, std::nullopt);
        shell.create_menu_item("quit", "Exit", true, std::nullopt);
        auto menu = shell.create_menu({"refresh", "settings", "quit"});
        if (!menu) return std::unexpected(menu.error());
        TrayIconSpec spec;
        spec.id = "main";
        spec.icon = shell.default_window_icon();
        spec.tooltip = "Tallymere";
        spec.menu = *menu;
        spec.on_menu_event = [&shell](const MenuItemId& id) {
            if (id == "quit") shell.exit(0);
        };
        spec.on_icon_event = [&shell](const TrayIconEvent& event) {
            if (event.kind != TrayIconEvent::Kind::Click || event.button != MouseButton::Left) return;
            if (shell.main_window_visible().value_or(false)) {
                shell.hide_main_window();
            } else {
                shell.show_main_window();
                shell.focus_main_window();
            }
        };
        if (auto error = shell.create_tray_icon(std::move(spec))) return std::unexpected(*error);
        return {};
    });
    runtime.build_context();
    auto code = runtime.run_event_loop();
    if (!code) {
        std::fprintf(stderr, "running the application failed: %s\n", code.error().c_str());
        return 101;
    }
    return *code;
}

}  // namespace
#else
#include <tallymere/app/run.hpp>
#endif

int main(int argc, char** argv) {
    tallymere::shell::register_app_scheme();
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tallymere::desktop::QtRuntime runtime;
#ifdef TALLYMERE_STANDIN_RUN
    return standin_run(runtime);
#else
    return tallymere::app::run(runtime);
#endif
}
