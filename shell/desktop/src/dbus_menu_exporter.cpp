#include "dbus_menu_exporter.hpp"

#include <QAction>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QTimer>

#include "sni_types.hpp"

namespace tallymere::desktop {

namespace {

const QString menu_interface = QStringLiteral("com.canonical.dbusmenu");
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// dbusmenu marks a mnemonic with "_" where Qt uses "&".
QString label(QString text) {
    text.replace(QLatin1Char('_'), QStringLiteral("__"));
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            out += text[i + 1] == QLatin1Char('&') ? QStringLiteral("&") : QStringLiteral("_") + text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QVariantMap menu_properties() {
    return {{QStringLiteral("Version"), 3u},
            {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
            {QStringLiteral("Status"), QStringLiteral("normal")},
            {QStringLiteral("IconThemePath"), QStringList{}}};
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QMenu* menu) : bus_(std::move(bus)), menu_(menu) {
    watch_actions();
}

DBusMenuExporter::~DBusMenuExporter() {
    for (const auto& c : watches_) QObject::disconnect(c);
}

void DBusMenuExporter::set_menu(QMenu* menu) {
    menu_ = menu;
    watch_actions();
    changed();
}

void DBusMenuExporter::watch_actions() {
    for (const auto& c : watches_) QObject::disconnect(c);
    watches_.clear();
    for (QAction* action : entries()) {
        watches_.push_back(QObject::connect(action, &QAction::changed, action, [this] { changed(); }));
    }
}

void DBusMenuExporter::changed() {
    ++revision_;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), menu_interface,
                                                     QStringLiteral("LayoutUpdated"));
    signal << revision_ << 0;
    bus_.send(signal);
}

QList<QAction*> DBusMenuExporter::entries() const { return menu_ ? menu_->actions() : QList<QAction*>{}; }

QVariantMap DBusMenuExporter::properties(QAction* action) const {
    if (action->isSeparator()) {
        return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), action->isVisible()}};
    }
    return {{QStringLiteral("label"), label(action->text())},
            {QStringLiteral("enabled"), action->isEnabled()},
            {QStringLiteral("visible"), action->isVisible()}};
}

QDBusMessage DBusMenuExporter::get_layout(const QDBusMessage& message) const {
    MenuLayout root{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
    const QList<QAction*> actions = entries();
    for (int i = 0; i < actions.size(); ++i) {
        root.children.push_back(QVariant::fromValue(MenuLayout{i + 1, properties(actions[i]), {}}));
    }
    const int parent = message.arguments().value(0).toInt();
    if (parent != 0) {
        const QAction* action = parent <= actions.size() ? actions[parent - 1] : nullptr;
        if (!action) return message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such entry"));
        root = MenuLayout{parent, properties(actions[parent - 1]), {}};
    }
    return message.createReply({revision_, QVariant::fromValue(root)});
}

QDBusMessage DBusMenuExporter::group_properties(const QDBusMessage& message) const {
    const auto ids = qdbus_cast<QList<int>>(message.arguments().value(0));
    const QList<QAction*> actions = entries();
    MenuPropertiesList out;
    for (int id : ids) {
        if (id == 0) out.push_back({0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}});
        else if (id > 0 && id <= actions.size()) out.push_back({id, properties(actions[id - 1])});
    }
    return message.createReply(QVariant::fromValue(out));
}

void DBusMenuExporter::event(int id, const QString& kind) {
    if (kind != QLatin1String("clicked")) return;
    const QList<QAction*> actions = entries();
    if (id < 1 || id > actions.size()) return;
    // After the reply: the action may rebuild the menu or end the program.
    QPointer<QAction> action = actions[id - 1];
    QTimer::singleShot(0, action, [action] {
        if (action && action->isEnabled()) action->trigger();
    });
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    QDBusMessage reply;
    if (message.interface() == properties_interface) {
        const QVariantMap props = menu_properties();
        if (member == QLatin1String("GetAll")) reply = message.createReply(props);
        else if (member == QLatin1String("Get") && props.contains(args.value(1).toString()))
            reply = message.createReply(QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString()))));
        else return false;
    } else if (member == QLatin1String("GetLayout")) {
        reply = get_layout(message);
    } else if (member == QLatin1String("GetGroupProperties")) {
        reply = group_properties(message);
    } else if (member == QLatin1String("GetProperty")) {
        const int id = args.value(0).toInt();
        const QList<QAction*> actions = entries();
        const QVariantMap props = id >= 1 && id <= actions.size() ? properties(actions[id - 1]) : QVariantMap{};
        reply = message.createReply(QVariant::fromValue(QDBusVariant(props.value(args.value(1).toString()))));
    } else if (member == QLatin1String("Event")) {
        event(args.value(0).toInt(), args.value(1).toString());
        reply = message.createReply();
    } else if (member == QLatin1String("AboutToShow")) {
        reply = message.createReply(false);
    } else if (member == QLatin1String("EventGroup") || member == QLatin1String("AboutToShowGroup")) {
        // Not used by the hosts we know; answered empty.
        reply = member == QLatin1String("EventGroup")
                    ? message.createReply(QVariant::fromValue(QList<int>{}))
                    : message.createReply({QVariant::fromValue(QList<int>{}), QVariant::fromValue(QList<int>{})});
    } else {
        return false;
    }
    connection.send(reply);
    return true;
}

QString DBusMenuExporter::introspect(const QString&) const {
    return QStringLiteral(R"xml(<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>
  <method name="GetGroupProperties"><arg type="ai" direction="in"/><arg type="as" direction="in"/><arg type="a(ia{sv})" direction="out"/></method>
  <method name="GetProperty"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/><arg type="u" direction="in"/></method>
  <method name="EventGroup"><arg type="a(isvu)" direction="in"/><arg type="ai" direction="out"/></method>
  <method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="AboutToShowGroup"><arg type="ai" direction="in"/><arg type="ai" direction="out"/><arg type="ai" direction="out"/></method>
  <signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})"/><arg type="a(ias)"/></signal>
</interface>
)xml");
}

}  // namespace tallymere::desktop
