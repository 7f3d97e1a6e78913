#include "support/fake_shell.hpp"

namespace tallymere::app::testing {

void FakeShell::fail(const std::string& method) {
    std::lock_guard lock(mutex_);
    failing_.insert(method);
}

void FakeShell::mend(const std::string& method) {
    std::lock_guard lock(mutex_);
    failing_.erase(method);
}

ShellError FakeShell::record(const std::string& method, const std::string& detail) {
    // Called with mutex_ held.
    calls_.push_back(detail.empty() ? method : method + " " + detail);
    changed_.notify_all();
    if (failing_.contains(method)) return method + " failed";
    return std::nullopt;
}

std::vector<std::string> FakeShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeShell::calls_of(const std::string& method) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& call : calls_) {
        if (call == method || call.starts_with(method + " ")) found.push_back(call);
    }
    return found;
}

void FakeShell::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    events_.clear();
    notifications_.clear();
}

std::vector<EmittedEvent> FakeShell::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<Notification> FakeShell::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::optional<std::string> FakeShell::tooltip(const std::string& icon_id) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return std::nullopt;
    return it->second.tooltip;
}

std::vector<MenuItemId> FakeShell::tray_menu(const std::string& icon_id) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return {};
    auto menu = menus_.find(it->second.menu);
    return menu == menus_.end() ? std::vector<MenuItemId>{} : menu->second;
}

std::optional<std::string> FakeShell::item_text(const MenuItemId& id) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::optional<TrayIconSpec> FakeShell::tray_icon(const std::string& icon_id) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(icon_id);
    if (it == icons_.end()) return std::nullopt;
    return it->second;
}

std::vector<int> FakeShell::exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
}

bool FakeShell::always_on_top() const {
    std::lock_guard lock(mutex_);
    return on_top_;
}

bool FakeShell::wait_until(const std::function<bool(const FakeShell&)>& done, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        lock.unlock();
        if (done(*this)) return true;
        lock.lock();
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return done(*this);
        }
    }
}

bool FakeShell::wait_for_events(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_until([count](const FakeShell& s) { return s.events().size() >= count; }, limit);
}

bool FakeShell::has_main_window() {
    std::lock_guard lock(mutex_);
    return window_exists;
}

std::optional<bool> FakeShell::main_window_visible() {
    std::lock_guard lock(mutex_);
    if (record("main_window_visible") || visibility_question_fails || !window_exists) return std::nullopt;
    return window_visible;
}

ShellError FakeShell::show_main_window() {
    std::lock_guard lock(mutex_);
    auto error = record("show_main_window");
    if (!error) window_visible = true;
    return error;
}

ShellError FakeShell::hide_main_window() {
    std::lock_guard lock(mutex_);
    auto error = record("hide_main_window");
    if (!error) window_visible = false;
    return error;
}

ShellError FakeShell::focus_main_window() {
    std::lock_guard lock(mutex_);
    return record("focus_main_window");
}

ShellError FakeShell::set_main_window_always_on_top(bool on) {
    std::lock_guard lock(mutex_);
    auto error = record("set_main_window_always_on_top", on ? "true" : "false");
    if (!error) on_top_ = on;
    return error;
}

std::optional<IconImage> FakeShell::default_window_icon() {
    return IconImage{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0xff)};
}

ShellError FakeShell::create_menu_item(const MenuItemId& id, const std::string& text, bool enabled,
                                       const std::optional<std::string>& accelerator) {
    std::lock_guard lock(mutex_);
    auto error = record("create_menu_item", id + " [" + text + "]" + (enabled ? "" : " disabled") +
                                                (accelerator ? " " + *accelerator : ""));
    if (!error) items_[id] = text;
    return error;
}

ShellError FakeShell::set_menu_item_text(const MenuItemId& id, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto error = record("set_menu_item_text", id + " [" + text + "]");
    if (!error) items_[id] = text;
    return error;
}

std::expected<MenuId, std::string> FakeShell::create_menu(const std::vector<MenuItemId>& items) {
    std::lock_guard lock(mutex_);
    std::string detail;
    for (const auto& id : items) detail += (detail.empty() ? "" : ",") + id;
    if (auto error = record("create_menu", detail)) return std::unexpected(*error);
    menus_[next_menu_] = items;
    return next_menu_++;
}

ShellError FakeShell::create_tray_icon(TrayIconSpec spec) {
    std::lock_guard lock(mutex_);
    auto error = record("create_tray_icon", spec.id);
    if (!error) icons_[spec.id] = std::move(spec);
    return error;
}

bool FakeShell::has_tray_icon(const std::string& icon_id) {
    std::lock_guard lock(mutex_);
    return icons_.contains(icon_id);
}

ShellError FakeShell::set_tray_menu(const std::string& icon_id, MenuId menu) {
    std::lock_guard lock(mutex_);
    auto error = record("set_tray_menu", icon_id);
    if (!error) icons_.at(icon_id).menu = menu;
    return error;
}

ShellError FakeShell::set_tray_tooltip(const std::string& icon_id, const std::string& text) {
    std::lock_guard lock(mutex_);
    auto error = record("set_tray_tooltip", icon_id);
    if (!error) icons_.at(icon_id).tooltip = text;
    return error;
}

ShellError FakeShell::emit_event(const std::string& name, const std::string& json_payload) {
    std::lock_guard lock(mutex_);
    auto error = record("emit_event", name);
    if (!error) events_.push_back({name, json_payload, std::chrono::steady_clock::now()});
    return error;
}

ShellError FakeShell::show_notification(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    auto error = record("show_notification", body);
    if (!error) notifications_.push_back({title, body});
    return error;
}

ShellError FakeShell::enable_autostart() {
    std::lock_guard lock(mutex_);
    auto error = record("enable_autostart");
    if (!error) autostart = true;
    return error;
}

ShellError FakeShell::disable_autostart() {
    std::lock_guard lock(mutex_);
    auto error = record("disable_autostart");
    if (!error) autostart = false;
    return error;
}

bool FakeShell::autostart_enabled() {
    std::lock_guard lock(mutex_);
    (void)record("autostart_enabled");
    return autostart;
}

void FakeShell::exit(int code) {
    std::lock_guard lock(mutex_);
    (void)record("exit", std::to_string(code));
    exit_codes_.push_back(code);
}

void FakeShell::restart() {
    std::lock_guard lock(mutex_);
    (void)record("restart");
}

}  // namespace tallymere::app::testing
