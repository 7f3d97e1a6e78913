#include "dbus_menu_exporter.hpp"

#include <QAction>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>
#include <QTimer>

#include "sni_types.hpp"

namespace tallymere::desktop {

namespace {

const QString menu_interface = QStringLiteral("com.canonical.dbusmenu");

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

// Only the asked-for properties; none asked means all.
QVariantMap only(QVariantMap properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    for (auto it = properties.begin(); it != properties.end();) {
        it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    }
    return properties;
}

QString id_list(const QList<int>& ids) {
    QStringList out;
    for (int id : ids) out << QString::number(id);
    return out.join(QLatin1Char(','));
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QMenu* menu) : bus_(std::move(bus)), menu_(menu) {
    register_sni_types();
    using M = QDBusMessage;
    using dbus::arg;
    dbus::Interface menu_api{
        menu_interface,
        {
            {QStringLiteral("GetLayout"),
             {arg("parentId", "i"), arg("recursionDepth", "i"), arg("propertyNames", "as")},
             {arg("revision", "u"), arg("layout", "(ia{sv}av)")},
             [this](const M& call) { return get_layout(call); }},
            {QStringLiteral("GetGroupProperties"),
             {arg("ids", "ai"), arg("propertyNames", "as")},
             {arg("properties", "a(ia{sv})")},
             [this](const M& call) { return get_group_properties(call); }},
            {QStringLiteral("GetProperty"),
             {arg("id", "i"), arg("name", "s")},
             {arg("value", "v")},
             [this](const M& call) { return get_property(call); }},
            {QStringLiteral("Event"),
             {arg("id", "i"), arg("eventId", "s"), arg("data", "v"), arg("timestamp", "u")},
             {},
             [this](const M& call) { return event(call); }},
            {QStringLiteral("EventGroup"),
             {arg("events", "a(isvu)")},
             {arg("idErrors", "ai")},
             [this](const M& call) { return event_group(call); }},
            {QStringLiteral("AboutToShow"),
             {arg("id", "i")},
             {arg("needUpdate", "b")},
             [this](const M& call) { return about_to_show(call); }},
            {QStringLiteral("AboutToShowGroup"),
             {arg("ids", "ai")},
             {arg("updatesNeeded", "ai"), arg("idErrors", "ai")},
             [this](const M& call) { return about_to_show_group(call); }},
        },
        {
            {QStringLiteral("Version"), QStringLiteral("u"), [] { return QVariant(3u); }},
            {QStringLiteral("TextDirection"), QStringLiteral("s"), [] { return QVariant(QStringLiteral("ltr")); }},
            {QStringLiteral("Status"), QStringLiteral("s"), [] { return QVariant(QStringLiteral("normal")); }},
            {QStringLiteral("IconThemePath"), QStringLiteral("as"), [] { return QVariant(QStringList{}); }},
        },
        {
            {QStringLiteral("ItemsPropertiesUpdated"), {arg("updatedProps", "a(ia{sv})"), arg("removedProps", "a(ias)")}},
            {QStringLiteral("LayoutUpdated"), {arg("revision", "u"), arg("parent", "i")}},
            {QStringLiteral("ItemActivationRequested"), {arg("id", "i"), arg("timestamp", "u")}},
        }};
    interfaces_.push_back(std::move(menu_api));
    watch_actions();
}

DBusMenuExporter::~DBusMenuExporter() {
    for (const auto& c : watches_) QObject::disconnect(c);
}

void DBusMenuExporter::set_menu(QMenu* menu) {
    menu_ = menu;
    watch_actions();
    layout_changed();
}

void DBusMenuExporter::watch_actions() {
    for (const auto& c : watches_) QObject::disconnect(c);
    watches_.clear();
    for (QAction* action : entries()) {
        id_of(action);
        watches_.push_back(QObject::connect(action, &QAction::changed, action, [this, action] { properties_changed(action); }));
    }
}

void DBusMenuExporter::layout_changed() {
    ++revision_;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), menu_interface,
                                                     QStringLiteral("LayoutUpdated"));
    signal << revision_ << 0;
    bus_.send(signal);
}

void DBusMenuExporter::properties_changed(QAction* action) {
    const int id = id_of(action);
    if (!entry(id)) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), menu_interface,
                                                     QStringLiteral("ItemsPropertiesUpdated"));
    signal << QVariant::fromValue(MenuPropertiesList{{id, properties(id)}})
           << QVariant::fromValue(MenuPropertyNamesList{});
    bus_.send(signal);
    // Hosts that read only whole layouts see the change too.
    layout_changed();
}

QList<QAction*> DBusMenuExporter::entries() const { return menu_ ? menu_->actions() : QList<QAction*>{}; }

int DBusMenuExporter::id_of(QAction* action) {
    auto it = ids_.find(action);
    if (it == ids_.end()) it = ids_.insert(action, next_id_++);
    return it.value();
}

QAction* DBusMenuExporter::entry(int id) const {
    if (id <= 0) return nullptr;
    for (QAction* action : entries())
        if (ids_.value(action) == id) return action;
    return nullptr;
}

bool DBusMenuExporter::known(int id) const { return id == 0 || entry(id) != nullptr; }

QVariantMap DBusMenuExporter::properties(int id) const {
    if (id == 0) return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
    const QAction* action = entry(id);
    if (!action) return {};
    if (action->isSeparator()) {
        return {{QStringLiteral("type"), QStringLiteral("separator")}, {QStringLiteral("visible"), action->isVisible()}};
    }
    return {{QStringLiteral("label"), label(action->text())},
            {QStringLiteral("enabled"), action->isEnabled()},
            {QStringLiteral("visible"), action->isVisible()}};
}

QDBusMessage DBusMenuExporter::get_layout(const QDBusMessage& call) const {
    const QList<QVariant> args = call.arguments();
    const int parent = args.value(0).toInt();
    const int depth = args.value(1).toInt();  // -1 (any negative): all levels; 0: the entry alone
    const auto names = qdbus_cast<QStringList>(args.value(2));
    if (!known(parent)) return dbus::invalid_args(call, QStringLiteral("no menu entry %1").arg(parent));
    MenuLayout layout{parent, only(properties(parent), names), {}};
    // Only the root has children: entries carry no submenus.
    if (parent == 0 && depth != 0) {
        for (QAction* action : entries()) {
            const int id = ids_.value(action);
            layout.children.push_back(QVariant::fromValue(MenuLayout{id, only(properties(id), names), {}}));
        }
    }
    return call.createReply({revision_, QVariant::fromValue(layout)});
}

QDBusMessage DBusMenuExporter::get_group_properties(const QDBusMessage& call) const {
    auto ids = qdbus_cast<QList<int>>(call.arguments().value(0));
    const auto names = qdbus_cast<QStringList>(call.arguments().value(1));
    if (ids.isEmpty()) {  // none asked: every entry
        ids.push_back(0);
        for (QAction* action : entries()) ids.push_back(ids_.value(action));
    }
    MenuPropertiesList out;
    // Ids of an older layout are left out, as the host may still hold them.
    for (int id : ids)
        if (known(id)) out.push_back({id, only(properties(id), names)});
    return call.createReply(QVariant::fromValue(out));
}

QDBusMessage DBusMenuExporter::get_property(const QDBusMessage& call) const {
    const int id = call.arguments().value(0).toInt();
    const QString name = call.arguments().value(1).toString();
    if (!known(id)) return dbus::invalid_args(call, QStringLiteral("no menu entry %1").arg(id));
    const QVariantMap props = properties(id);
    if (!props.contains(name)) {
        return dbus::error(call, QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                           QStringLiteral("menu entry %1 has no property %2").arg(id).arg(name));
    }
    return call.createReply(QVariant::fromValue(QDBusVariant(props.value(name))));
}

void DBusMenuExporter::run_event(int id, const QString& kind) {
    // "hovered", "opened", "closed" and vendor events need nothing from us.
    if (kind != QLatin1String("clicked")) return;
    QAction* found = entry(id);
    if (!found) return;
    // After the reply: the action may rebuild the menu or end the program.
    QPointer<QAction> action = found;
    QTimer::singleShot(0, action, [action] {
        if (action && action->isEnabled() && !action->isSeparator()) action->trigger();
    });
}

QDBusMessage DBusMenuExporter::event(const QDBusMessage& call) {
    const int id = call.arguments().value(0).toInt();
    if (!known(id)) return dbus::invalid_args(call, QStringLiteral("no menu entry %1").arg(id));
    run_event(id, call.arguments().value(1).toString());
    return call.createReply();
}

QDBusMessage DBusMenuExporter::event_group(const QDBusMessage& call) {
    const auto events = qdbus_cast<MenuEvents>(call.arguments().value(0));
    QList<int> errors;
    for (const MenuEvent& e : events)
        if (!known(e.id)) errors.push_back(e.id);
    if (!events.isEmpty() && errors.size() == events.size())
        return dbus::invalid_args(call, QStringLiteral("no menu entries %1").arg(id_list(errors)));
    for (const MenuEvent& e : events)
        if (known(e.id)) run_event(e.id, e.kind);
    return call.createReply(QVariant::fromValue(errors));
}

QDBusMessage DBusMenuExporter::about_to_show(const QDBusMessage& call) const {
    const int id = call.arguments().value(0).toInt();
    if (!known(id)) return dbus::invalid_args(call, QStringLiteral("no menu entry %1").arg(id));
    return call.createReply(false);  // the layout already sent is current
}

QDBusMessage DBusMenuExporter::about_to_show_group(const QDBusMessage& call) const {
    const auto ids = qdbus_cast<QList<int>>(call.arguments().value(0));
    QList<int> errors;
    for (int id : ids)
        if (!known(id)) errors.push_back(id);
    if (!ids.isEmpty() && errors.size() == ids.size())
        return dbus::invalid_args(call, QStringLiteral("no menu entries %1").arg(id_list(errors)));
    return call.createReply({QVariant::fromValue(QList<int>{}), QVariant::fromValue(errors)});
}

bool DBusMenuExporter::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    return dbus::dispatch(interfaces_, message, connection);
}

QString DBusMenuExporter::introspect(const QString&) const { return dbus::introspection(interfaces_); }

}  // namespace tallymere::desktop
