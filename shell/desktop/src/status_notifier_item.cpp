#include "status_notifier_item.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTimer>

#include "dbus_menu_exporter.hpp"
#include "sni_types.hpp"

namespace tallymere::desktop {

namespace {

const QString item_interface = QStringLiteral("org.kde.StatusNotifierItem");
const QString item_path = QStringLiteral("/StatusNotifierItem");
const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");

// After the reply to the host, so a handler may show windows or replace the menu.
void later(const std::function<void()>& fn) {
    if (fn) QTimer::singleShot(0, qApp, fn);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QIcon icon, QString tooltip, QMenu* menu, Handlers handlers)
    : bus_(QDBusConnection::sessionBus()),
      icon_(std::move(icon)),
      tooltip_(std::move(tooltip)),
      handlers_(std::move(handlers)),
      menu_(std::make_unique<DBusMenuExporter>(bus_, menu)) {
    register_sni_types();
    pixmaps_ = sni_pixmaps(icon_);
    interfaces_ = item_interfaces();
    static int instances = 0;
    service_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++instances);
    bus_.registerService(service_);
    bus_.registerVirtualObject(item_path, this);
    bus_.registerVirtualObject(QString::fromLatin1(DBusMenuExporter::path), menu_.get());
    register_with_watcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    bus_.unregisterObject(item_path);
    bus_.unregisterObject(QString::fromLatin1(DBusMenuExporter::path));
    // The host drops the item when its name leaves the bus.
    bus_.unregisterService(service_);
}

void StatusNotifierItem::register_with_watcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(watcher_service, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcher_service, QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    bus_.asyncCall(call);
}

void StatusNotifierItem::set_tooltip(const QString& text) {
    if (text == tooltip_) return;
    tooltip_ = text;
    signal("NewToolTip");
}

void StatusNotifierItem::set_menu(QMenu* menu) { menu_->set_menu(menu); }

void StatusNotifierItem::signal(const char* name) {
    bus_.send(QDBusMessage::createSignal(item_path, item_interface, QString::fromLatin1(name)));
}

std::vector<dbus::Interface> StatusNotifierItem::item_interfaces() {
    using M = QDBusMessage;
    using dbus::arg;
    auto text = [](QString value) { return [value] { return QVariant(value); }; };
    auto no_pixmaps = [] { return QVariant::fromValue(SniPixmaps{}); };
    // After the reply to the host, so a handler may show windows or replace the menu.
    auto run_later = [](const std::function<void()>& fn) {
        return [fn](const M& call) {
            later(fn);
            return call.createReply();
        };
    };
    return {{
        item_interface,
        {
            {QStringLiteral("ContextMenu"), {arg("x", "i"), arg("y", "i")}, {},
             [this](const M& call) {
                 const QPoint at(call.arguments().value(0).toInt(), call.arguments().value(1).toInt());
                 if (handlers_.context_menu) later([show = handlers_.context_menu, at] { show(at); });
                 return call.createReply();
             }},
            {QStringLiteral("Activate"), {arg("x", "i"), arg("y", "i")}, {}, run_later(handlers_.activate)},
            {QStringLiteral("SecondaryActivate"), {arg("x", "i"), arg("y", "i")}, {}, run_later(handlers_.secondary_activate)},
            {QStringLiteral("Scroll"), {arg("delta", "i"), arg("orientation", "s")}, {},
             [](const M& call) {
                 const QString orientation = call.arguments().value(1).toString();
                 if (orientation.compare(QLatin1String("vertical"), Qt::CaseInsensitive) != 0 &&
                     orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) != 0) {
                     return dbus::invalid_args(call, QStringLiteral("orientation is \"vertical\" or \"horizontal\""));
                 }
                 return call.createReply();  // scrolling changes nothing here
             }},
        },
        {
            {QStringLiteral("Category"), QStringLiteral("s"), text(QStringLiteral("ApplicationStatus"))},
            {QStringLiteral("Id"), QStringLiteral("s"), [] { return QVariant(QCoreApplication::applicationName()); }},
            {QStringLiteral("Title"), QStringLiteral("s"), [] { return QVariant(QCoreApplication::applicationName()); }},
            {QStringLiteral("Status"), QStringLiteral("s"), text(QStringLiteral("Active"))},
            {QStringLiteral("WindowId"), QStringLiteral("i"), [] { return QVariant(0); }},
            {QStringLiteral("IconName"), QStringLiteral("s"), [this] { return QVariant(icon_.name()); }},
            {QStringLiteral("IconPixmap"), QStringLiteral("a(iiay)"), [this] { return QVariant::fromValue(pixmaps_); }},
            {QStringLiteral("OverlayIconName"), QStringLiteral("s"), text(QString())},
            {QStringLiteral("OverlayIconPixmap"), QStringLiteral("a(iiay)"), no_pixmaps},
            {QStringLiteral("AttentionIconName"), QStringLiteral("s"), text(QString())},
            {QStringLiteral("AttentionIconPixmap"), QStringLiteral("a(iiay)"), no_pixmaps},
            {QStringLiteral("AttentionMovieName"), QStringLiteral("s"), text(QString())},
            // The whole tooltip as its title, as Qt's own item does.
            {QStringLiteral("ToolTip"), QStringLiteral("(sa(iiay)ss)"),
             [this] { return QVariant::fromValue(SniToolTip{QString(), pixmaps_, tooltip_, QString()}); }},
            {QStringLiteral("ItemIsMenu"), QStringLiteral("b"), [] { return QVariant(false); }},
            {QStringLiteral("Menu"), QStringLiteral("o"),
             [] { return QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::path))); }},
        },
        {
            {QStringLiteral("NewTitle"), {}},
            {QStringLiteral("NewIcon"), {}},
            {QStringLiteral("NewAttentionIcon"), {}},
            {QStringLiteral("NewOverlayIcon"), {}},
            {QStringLiteral("NewToolTip"), {}},
            {QStringLiteral("NewStatus"), {arg("status", "s")}},
        },
    }};
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    return dbus::dispatch(interfaces_, message, connection);
}

QString StatusNotifierItem::introspect(const QString&) const { return dbus::introspection(interfaces_); }

}  // namespace tallymere::desktop
