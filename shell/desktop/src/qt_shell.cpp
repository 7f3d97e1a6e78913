#include "qt_shell.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>

#ifndef TALLYMERE_DESKTOP_NO_AUTOSTART
#include <tallymere/platform/platform.hpp>
#endif

#include "tray_event_map.hpp"
#include "window_control.hpp"

namespace tallymere::desktop {

namespace {

const std::string closing_error = "the desktop shell has stopped";

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QtShell::QtShell(QIcon default_icon, WindowControl* window)
    : default_icon_(std::move(default_icon)), window_(window) {}

QtShell::~QtShell() {
    close();
    trays_.clear();
}

void QtShell::set_tray_handlers(MenuHandler on_menu, IconHandler on_icon) {
    on_menu_ = std::move(on_menu);
    on_icon_ = std::move(on_icon);
}

void QtShell::set_event_sink(EventSink sink) { event_sink_ = std::move(sink); }

void QtShell::set_before_restart(std::function<void()> hook) { before_restart_ = std::move(hook); }

void QtShell::close() { main_.close(); }

app::ShellError QtShell::on_main_and_wait(std::function<app::ShellError()> fn) {
    app::ShellError result;
    if (!main_.run_and_wait([&] { result = fn(); })) return closing_error;
    return result;
}

// Window changes from a worker are posted, not waited for: the caller learns
// only that the window exists.
app::ShellError QtShell::window_change(std::function<void(WindowControl&)> change) {
    if (!window_) return "window main does not exist";
    main_.post([this, change = std::move(change)] { change(*window_); });
    return std::nullopt;
}

bool QtShell::has_main_window() { return window_ != nullptr; }

std::optional<bool> QtShell::main_window_visible() {
    if (!window_) return std::nullopt;
    bool visible = false;
    if (!main_.run_and_wait([&] { visible = window_->is_visible(); })) return std::nullopt;
    return visible;
}

app::ShellError QtShell::show_main_window() {
    return window_change([](WindowControl& w) { w.show(); });
}

app::ShellError QtShell::hide_main_window() {
    return window_change([](WindowControl& w) { w.hide(); });
}

app::ShellError QtShell::focus_main_window() {
    return window_change([](WindowControl& w) { w.focus(); });
}

app::ShellError QtShell::set_main_window_always_on_top(bool on) {
    return window_change([on](WindowControl& w) { w.set_always_on_top(on); });
}

app::ShellError QtShell::create_menu_item(const std::string& id, const std::string& text, bool enabled) {
    return on_main_and_wait([&]() -> app::ShellError {
        if (items_.contains(id)) return "menu item " + id + " already exists";
        auto* action = new QAction(q(text), &owner_);
        action->setEnabled(enabled);
        QObject::connect(action, &QAction::triggered, action, [this, id] {
            if (on_menu_) on_menu_(id);
        });
        items_.emplace(id, action);
        return std::nullopt;
    });
}

app::ShellError QtShell::set_menu_item_text(const std::string& id, const std::string& text) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = items_.find(id);
        if (it == items_.end()) return "no menu item " + id;
        it->second->setText(q(text));
        return std::nullopt;
    });
}

app::ShellError QtShell::build_menu(TrayEntry& entry, const std::vector<std::string>& item_ids) {
    auto menu = std::make_unique<QMenu>();
    for (const auto& id : item_ids) {
        auto it = items_.find(id);
        if (it == items_.end()) return "no menu item " + id;
        menu->addAction(it->second);
    }
    entry.icon->setContextMenu(menu.get());
    // The old menu may be the one on screen right now (its item was just clicked).
    if (entry.menu) entry.menu.release()->deleteLater();
    entry.menu = std::move(menu);
    return std::nullopt;
}

app::ShellError QtShell::create_tray_icon(const app::TrayIconSpec& spec) {
    return on_main_and_wait([&]() -> app::ShellError {
        if (trays_.contains(spec.id)) return "tray icon " + spec.id + " already exists";
        TrayEntry entry;
        entry.icon = std::make_unique<QSystemTrayIcon>(default_icon_);
        entry.icon->setToolTip(q(spec.tooltip));
        entry.menu_on_left_click = spec.menu_on_left_click;
        if (auto error = build_menu(entry, spec.menu)) return error;
        QSystemTrayIcon* icon = entry.icon.get();
        const std::string id = spec.id;
        QObject::connect(icon, &QSystemTrayIcon::activated, icon,
                         [this, id](QSystemTrayIcon::ActivationReason reason) {
                             auto found = trays_.find(id);
                             if (found != trays_.end() && found->second.menu_on_left_click &&
                                 reason == QSystemTrayIcon::Trigger && found->second.menu) {
                                 found->second.menu->popup(QCursor::pos());
                             }
                             if (auto event = tray_icon_event(reason); event && on_icon_) on_icon_(*event);
                         });
        // Shown even when no tray host is running yet: Qt docks the icon when one appears.
        icon->show();
        trays_.emplace(id, std::move(entry));
        return std::nullopt;
    });
}

bool QtShell::has_tray_icon(const std::string& id) {
    bool found = false;
    main_.run_and_wait([&] { found = trays_.contains(id); });
    return found;
}

app::ShellError QtShell::set_tray_menu(const std::string& icon_id, const std::vector<std::string>& item_ids) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = trays_.find(icon_id);
        if (it == trays_.end()) return "no tray icon " + icon_id;
        return build_menu(it->second, item_ids);
    });
}

app::ShellError QtShell::set_tray_tooltip(const std::string& icon_id, const std::string& text) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = trays_.find(icon_id);
        if (it == trays_.end()) return "no tray icon " + icon_id;
        it->second.icon->setToolTip(q(text));
        return std::nullopt;
    });
}

void QtShell::emit_event(const std::string& name, const std::string& json_payload) {
    main_.post([this, name, json_payload] {
        if (event_sink_) event_sink_(name, json_payload);
    });
}

app::ShellError QtShell::show_notification(const std::string& title, const std::string& body) {
    return on_main_and_wait([&]() -> app::ShellError {
        // Qt sends the message to the desktop's notification service when it has
        // one, and otherwise shows a balloon beside the icon.
        if (trays_.empty()) return "no tray icon to show a notification from";
        auto& icon = *trays_.begin()->second.icon;
        icon.showMessage(q(title), q(body), default_icon_, 10000);
        return std::nullopt;
    });
}

app::ShellError QtShell::enable_autostart() {
#ifdef TALLYMERE_DESKTOP_NO_AUTOSTART
    return "start at logon is not available in this build";
#else
    const auto exe = QCoreApplication::applicationFilePath().toStdU16String();
    if (!platform::enable_autostart(std::filesystem::path(exe))) return "could not enable start at logon";
    return std::nullopt;
#endif
}

app::ShellError QtShell::disable_autostart() {
#ifdef TALLYMERE_DESKTOP_NO_AUTOSTART
    return "start at logon is not available in this build";
#else
    if (!platform::disable_autostart()) return "could not disable start at logon";
    return std::nullopt;
#endif
}

void QtShell::exit(int code) {
    main_.post([code] { QCoreApplication::exit(code); });
}

void QtShell::restart() {
    main_.post([this] {
        // The new process must find the instance claim free, or it would hand
        // over to this one and end.
        if (before_restart_) before_restart_();
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1),
                                QDir::currentPath());
        QCoreApplication::exit(0);
    });
}

QSystemTrayIcon* QtShell::tray_icon(const std::string& id) const {
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second.icon.get();
}

QAction* QtShell::menu_item(const std::string& id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

}  // namespace tallymere::desktop
