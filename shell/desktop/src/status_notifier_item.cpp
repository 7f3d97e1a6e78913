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
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// After the reply to the host, so a handler may show windows or replace the menu.
void later(const std::function<void()>& fn) {
    if (fn) QTimer::singleShot(0, qApp, fn);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QString id, QString title, QIcon icon, QString tooltip, QMenu* menu,
                                       Handlers handlers)
    : bus_(QDBusConnection::sessionBus()),
      id_(std::move(id)),
      title_(std::move(title)),
      icon_(std::move(icon)),
      tooltip_(std::move(tooltip)),
      handlers_(std::move(handlers)),
      menu_(std::make_unique<DBusMenuExporter>(bus_, menu)) {
    register_sni_types();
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

QVariantMap StatusNotifierItem::properties() const {
    const SniPixmaps pixmaps = sni_pixmaps(icon_);
    return {
        {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
        {QStringLiteral("Id"), id_},
        {QStringLiteral("Title"), title_},
        {QStringLiteral("Status"), QStringLiteral("Active")},
        {QStringLiteral("WindowId"), 0},
        {QStringLiteral("IconName"), QString()},
        {QStringLiteral("IconPixmap"), QVariant::fromValue(pixmaps)},
        {QStringLiteral("OverlayIconName"), QString()},
        {QStringLiteral("OverlayIconPixmap"), QVariant::fromValue(SniPixmaps{})},
        {QStringLiteral("AttentionIconName"), QString()},
        {QStringLiteral("AttentionIconPixmap"), QVariant::fromValue(SniPixmaps{})},
        {QStringLiteral("AttentionMovieName"), QString()},
        // The whole tooltip as its title, as Qt's own item does.
        {QStringLiteral("ToolTip"), QVariant::fromValue(SniToolTip{QString(), pixmaps, tooltip_, QString()})},
        {QStringLiteral("ItemIsMenu"), false},
        {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(DBusMenuExporter::path)))},
    };
}

bool StatusNotifierItem::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    QDBusMessage reply;
    if (message.interface() == properties_interface) {
        const QVariantMap props = properties();
        if (member == QLatin1String("GetAll")) {
            reply = message.createReply(props);
        } else if (member == QLatin1String("Get") && props.contains(args.value(1).toString())) {
            reply = message.createReply(QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString()))));
        } else {
            return false;
        }
    } else if (member == QLatin1String("Activate")) {
        later(handlers_.activate);
        reply = message.createReply();
    } else if (member == QLatin1String("SecondaryActivate")) {
        later(handlers_.secondary_activate);
        reply = message.createReply();
    } else if (member == QLatin1String("ContextMenu")) {
        const QPoint at(args.value(0).toInt(), args.value(1).toInt());
        if (handlers_.context_menu) later([show = handlers_.context_menu, at] { show(at); });
        reply = message.createReply();
    } else if (member == QLatin1String("Scroll")) {
        reply = message.createReply();
    } else {
        return false;
    }
    connection.send(reply);
    return true;
}

QString StatusNotifierItem::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
  <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg type="s"/></signal>
</interface>
)xml");
}

}  // namespace tallymere::desktop
