#include <algorithm>
#include <string>

#include "tallymere/context/permissions.hpp"

namespace tallymere::context {

namespace {

// A module's commands: those of its default set first, then the rest.
struct ModuleCommands {
    const char* manifest;
    std::vector<std::string> in_default;
    std::vector<std::string> others;
};

const std::vector<ModuleCommands>& module_commands() {
    static const std::vector<ModuleCommands> modules = {
        {"autostart", {"disable", "enable", "is_enabled"}, {}},
        {"core:app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"},
         {"app_hide", "app_show", "default_window_icon", "set_app_theme", "set_dock_visibility", "data_store_ids",
          "remove_data_store"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
        {"core:menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"},
         {}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {}},
        {"core:resources", {"close"}, {}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {}},
        {"core:webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
         {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
          "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
          "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
        {"core:window",
         {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
         {"hide", "set_size", "start_dragging",
          "center", "close", "create", "destroy", "maximize", "minimize", "request_user_attention",
          "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
          "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
          "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
          "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
          "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
          "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size_constraints", "set_skip_taskbar",
          "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "show",
          "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
        {"notification",
         {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
          "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
          "register_listener", "remove_active", "request_permission", "show"},
         {}},
        {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
        {"store",
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
          "save", "set", "values"},
         {}},
        {"updater", {"check", "download", "download_and_install", "install"}, {}},
    };
    return modules;
}

std::string hyphenated(std::string s) {
    std::ranges::replace(s, '_', '-');
    return s;
}

}  // namespace

std::map<std::string, Manifest> builtin_manifests() {
    std::map<std::string, Manifest> manifests;
    for (const ModuleCommands& module : module_commands()) {
        Manifest& m = manifests[module.manifest];
        for (const auto* list : {&module.in_default, &module.others}) {
            for (const std::string& command : *list) {
                m.permissions["allow-" + hyphenated(command)] = Permission{{command}, {}, std::nullopt};
                m.permissions["deny-" + hyphenated(command)] = Permission{{}, {command}, std::nullopt};
            }
        }
        for (const std::string& command : module.in_default) m.default_set.push_back("allow-" + hyphenated(command));
    }

    // The opener's default set also bounds what it may open.
    Manifest& opener = manifests["opener"];
    Scope urls;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.allow.push_back(nlohmann::json{{"url", pattern}});
    opener.permissions["allow-default-urls"] = Permission{{}, {}, urls};
    opener.default_set.push_back("allow-default-urls");

    manifests["core"].default_set = {"core:path:default",  "core:event:default",     "core:window:default",
                                     "core:webview:default", "core:app:default",     "core:image:default",
                                     "core:resources:default", "core:menu:default", "core:tray:default"};
    return manifests;
}

Capability main_window_capability() {
    return Capability{
        {"main"},
        {{"core", "default"},
         {"autostart", "default"},
         {"notification", "default"},
         {"opener", "default"},
         {"store", "default"},
         {"updater", "default"},
         {"core:window", "allow-hide"},
         {"core:window", "allow-set-size"},
         {"core:window", "allow-start-dragging"}},
    };
}

}  // namespace tallymere::context
