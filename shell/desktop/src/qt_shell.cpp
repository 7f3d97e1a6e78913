#include "qt_shell.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>

#include <tallymere/platform/platform.hpp>

#include <QDBusServiceWatcher>

#include "desktop_notifications.hpp"
#include "status_notifier_item.hpp"
#include "tray_host_watch.hpp"
#include "tray_event_map.hpp"
#include "window_control.hpp"

namespace tallymere::desktop {

namespace {

const std::string stopped_error = "the desktop shell has stopped";

QString q(const std::string& text) { return QString::fromStdString(text); }

QIcon to_qicon(const std::optional<app::IconImage>& image) {
    if (!image || image->width == 0 || image->height == 0 ||
        image->rgba.size() != std::size_t{image->width} * image->height * 4) {
        return {};
    }
    const QImage view(image->rgba.data(), static_cast<int>(image->width), static_cast<int>(image->height),
                      static_cast<qsizetype>(image->width) * 4, QImage::Format_RGBA8888);
    return QIcon(QPixmap::fromImage(view.copy()));
}

}  // namespace

QtShell::QtShell(std::optional<app::IconImage> default_icon) : default_icon_(std::move(default_icon)) {}

QtShell::~QtShell() { shut_down(); }

void QtShell::set_main_window(WindowControl* window) { window_ = window; }

void QtShell::set_default_window_icon(std::optional<app::IconImage> icon) {
    std::lock_guard lock(icon_mutex_);
    default_icon_ = std::move(icon);
}

void QtShell::set_default_icon_sizes(QIcon icon) { default_icon_sizes_ = std::move(icon); }

void QtShell::set_desktop_notifications(std::shared_ptr<const DesktopNotifications> service) {
    notifications_ = std::move(service);
}

void QtShell::follow_tray_hosts() {
    host_watch_ = watch_tray_hosts([this](bool present) { tray_host_changed(present); });
}

void QtShell::tray_host_changed(bool present) {
    // Qt's own icons already speak to hosts on the bus and follow them.
    if (!qt_tray_on_bus_ || *qt_tray_on_bus_) return;
    for (auto& [id, tray] : trays_) {
        if (present && tray.sni) {
            tray.sni->register_with_watcher();  // a new watcher knows nothing of us
        } else if (present) {
            show_through_host(id, tray);
        } else if (tray.sni) {
            // Back to the tray Qt chose, which docks once such a tray runs.
            tray.sni.reset();
            tray.icon->show();
        }
    }
}

void QtShell::show_through_host(const std::string& icon_id, Tray& tray) {
    QSystemTrayIcon* icon = tray.icon.get();
    StatusNotifierItem::Handlers handlers;
    handlers.activate = [this, icon_id] { icon_activated(icon_id, QSystemTrayIcon::Trigger); };
    handlers.secondary_activate = [this, icon_id] { icon_activated(icon_id, QSystemTrayIcon::MiddleClick); };
    handlers.context_menu = [this, icon_id](QPoint at) {
        if (QSystemTrayIcon* shown = tray_icon(icon_id); shown && shown->contextMenu()) shown->contextMenu()->popup(at);
    };
    tray.sni = std::make_unique<StatusNotifierItem>(icon->icon(), icon->toolTip(), icon->contextMenu(),
                                                    std::move(handlers));
    icon->hide();
}

QIcon QtShell::icon_for(const std::optional<app::IconImage>& image) {
    const auto fallback = default_window_icon();
    const auto& shown = image ? image : fallback;
    const bool is_default = shown && fallback && shown->width == fallback->width && shown->rgba == fallback->rgba;
    if (is_default && !default_icon_sizes_.isNull()) return default_icon_sizes_;
    return to_qicon(shown);
}

void QtShell::set_event_sink(EventSink sink) { event_sink_ = std::move(sink); }

void QtShell::set_before_restart(std::function<void()> hook) { before_restart_ = std::move(hook); }

void QtShell::shut_down() {
    main_.close();
    host_watch_.reset();
    trays_.clear();
}

app::ShellError QtShell::on_main_and_wait(std::function<app::ShellError()> fn) {
    app::ShellError result;
    if (!main_.run_and_wait([&] { result = fn(); })) return stopped_error;
    return result;
}

// Window changes from a worker are posted, not waited for: the caller learns
// only that the window exists.
app::ShellError QtShell::window_change(std::function<void(WindowControl&)> change) {
    if (!window_) return "window main does not exist";
    main_.post([this, change = std::move(change)] {
        if (WindowControl* window = window_) change(*window);
    });
    return std::nullopt;
}

bool QtShell::has_main_window() { return window_ != nullptr; }

std::optional<bool> QtShell::main_window_visible() {
    std::optional<bool> visible;
    main_.run_and_wait([&] {
        if (WindowControl* window = window_) visible = window->is_visible();
    });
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

std::optional<app::IconImage> QtShell::default_window_icon() {
    std::lock_guard lock(icon_mutex_);
    return default_icon_;
}

app::ShellError QtShell::create_menu_item(const app::MenuItemId& id, const std::string& text, bool enabled,
                                          const std::optional<std::string>& accelerator) {
    return on_main_and_wait([&]() -> app::ShellError {
        if (items_.contains(id)) return "menu item " + id + " already exists";
        auto* action = new QAction(q(text), &owner_);
        action->setEnabled(enabled);
        if (accelerator) action->setShortcut(QKeySequence(q(*accelerator)));
        action->setData(q(id));
        items_.emplace(id, action);
        return std::nullopt;
    });
}

app::ShellError QtShell::set_menu_item_text(const app::MenuItemId& id, const std::string& text) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = items_.find(id);
        if (it == items_.end()) return "no menu item " + id;
        it->second->setText(q(text));
        return std::nullopt;
    });
}

std::expected<app::MenuId, std::string> QtShell::create_menu(const std::vector<app::MenuItemId>& items) {
    std::expected<app::MenuId, std::string> result = std::unexpected(stopped_error);
    main_.run_and_wait([&] {
        auto menu = std::make_unique<QMenu>();
        for (const auto& id : items) {
            auto it = items_.find(id);
            if (it == items_.end()) {
                result = std::unexpected("no menu item " + id);
                return;
            }
            menu->addAction(it->second);
        }
        const app::MenuId menu_id = next_menu_++;
        QObject::connect(menu.get(), &QMenu::triggered, menu.get(), [this, shown = menu.get()](QAction* action) {
            menu_item_clicked(shown, action->data().toString().toStdString());
        });
        menus_.emplace(menu_id, std::move(menu));
        result = menu_id;
    });
    return result;
}

void QtShell::menu_item_clicked(QMenu* menu, const app::MenuItemId& id) {
    // Copies: a handler may replace the menu while it runs.
    std::vector<std::function<void(const app::MenuItemId&)>> handlers;
    for (auto& [icon_id, tray] : trays_) {
        if (tray.icon->contextMenu() == menu && tray.on_menu_event) handlers.push_back(tray.on_menu_event);
    }
    for (auto& handler : handlers) handler(id);
}

void QtShell::icon_activated(const std::string& icon_id, int reason) {
    auto it = trays_.find(icon_id);
    if (it == trays_.end()) return;
    const auto qt_reason = static_cast<QSystemTrayIcon::ActivationReason>(reason);
    if (it->second.menu_on_left_click && qt_reason == QSystemTrayIcon::Trigger) {
        if (QMenu* menu = it->second.icon->contextMenu()) menu->popup(QCursor::pos());
    }
    if (auto event = tray_icon_event(qt_reason); event && it->second.on_icon_event) {
        auto handler = it->second.on_icon_event;
        handler(*event);
    }
}

app::ShellError QtShell::attach_menu(Tray& tray, app::MenuId menu_id) {
    QMenu* menu = nullptr;
    if (menu_id != 0) {
        auto it = menus_.find(menu_id);
        if (it == menus_.end()) return "no menu " + std::to_string(menu_id);
        menu = it->second.get();
    }
    const app::MenuId old = tray.menu;
    tray.icon->setContextMenu(menu);
    if (tray.sni) tray.sni->set_menu(menu);
    tray.menu = menu_id;
    if (old == 0 || old == menu_id) return std::nullopt;
    for (const auto& [id, other] : trays_) {
        if (other.menu == old) return std::nullopt;
    }
    // No icon shows the old menu any more. It may be on screen right now (its
    // item was just clicked), so it goes once the event loop is back.
    auto it = menus_.find(old);
    if (it != menus_.end()) {
        it->second.release()->deleteLater();
        menus_.erase(it);
    }
    return std::nullopt;
}

app::ShellError QtShell::create_tray_icon(app::TrayIconSpec spec) {
    return on_main_and_wait([&]() -> app::ShellError {
        if (trays_.contains(spec.id)) return "tray icon " + spec.id + " already exists";
        if (spec.menu != 0 && !menus_.contains(spec.menu)) return "no menu " + std::to_string(spec.menu);
        QIcon icon = icon_for(spec.icon);
        // Qt looks for a host on the bus once, for the first icon, and keeps
        // that answer for the process; this mirrors it.
        if (!qt_tray_on_bus_) qt_tray_on_bus_ = host_watch_ && tray_host_present();
        Tray tray;
        tray.icon = std::make_unique<QSystemTrayIcon>(icon);
        tray.icon->setToolTip(q(spec.tooltip));
        tray.menu_on_left_click = spec.menu_on_left_click;
        tray.on_menu_event = std::move(spec.on_menu_event);
        tray.on_icon_event = std::move(spec.on_icon_event);
        QSystemTrayIcon* qt_icon = tray.icon.get();
        const std::string id = spec.id;
        QObject::connect(qt_icon, &QSystemTrayIcon::activated, qt_icon,
                         [this, id](QSystemTrayIcon::ActivationReason reason) { icon_activated(id, reason); });
        auto& placed = trays_.emplace(id, std::move(tray)).first->second;
        attach_menu(placed, spec.menu);
        // Shown even when no tray host runs yet: Qt docks the icon once one appears.
        qt_icon->show();
        if (host_watch_ && !*qt_tray_on_bus_ && tray_host_present()) show_through_host(id, placed);
        return std::nullopt;
    });
}

bool QtShell::has_tray_icon(const std::string& icon_id) {
    bool found = false;
    main_.run_and_wait([&] { found = trays_.contains(icon_id); });
    return found;
}

app::ShellError QtShell::set_tray_menu(const std::string& icon_id, app::MenuId menu) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = trays_.find(icon_id);
        if (it == trays_.end()) return "no tray icon " + icon_id;
        return attach_menu(it->second, menu);
    });
}

app::ShellError QtShell::set_tray_tooltip(const std::string& icon_id, const std::string& text) {
    return on_main_and_wait([&]() -> app::ShellError {
        auto it = trays_.find(icon_id);
        if (it == trays_.end()) return "no tray icon " + icon_id;
        it->second.icon->setToolTip(q(text));
        if (it->second.sni) it->second.sni->set_tooltip(q(text));
        return std::nullopt;
    });
}

app::ShellError QtShell::emit_event(const std::string& name, const std::string& json_payload) {
    if (main_.is_closed()) return stopped_error;
    main_.post([this, name, json_payload] {
        if (event_sink_) event_sink_(name, json_payload);
    });
    return std::nullopt;
}

app::ShellError QtShell::show_notification(const std::string& title, const std::string& body) {
    return on_main_and_wait([&]() -> app::ShellError {
        if (notifications_ && notifications_->available()) {
            notifications_->send(q(title), q(body), [this, title, body] { show_balloon(title, body); });
            return std::nullopt;
        }
        return show_balloon(title, body);
    });
}

// Main thread. Without a notification service Qt draws its own balloon
// beside the icon.
app::ShellError QtShell::show_balloon(const std::string& title, const std::string& body) {
    if (trays_.empty()) return "no tray icon to show a notification from";
    auto& icon = *trays_.begin()->second.icon;
    icon.showMessage(q(title), q(body), icon.icon(), 10000);
    return std::nullopt;
}

app::ShellError QtShell::enable_autostart() {
    const auto exe = QCoreApplication::applicationFilePath().toStdU16String();
    if (auto enabled = platform::enable_autostart(std::filesystem::path(exe)); !enabled) return enabled.error();
    return std::nullopt;
}

app::ShellError QtShell::disable_autostart() {
    if (auto disabled = platform::disable_autostart(); !disabled) return disabled.error();
    return std::nullopt;
}

bool QtShell::autostart_enabled() { return platform::is_autostart_enabled(); }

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

QAction* QtShell::menu_item(const app::MenuItemId& id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

}  // namespace tallymere::desktop
