#pragma once
// A QMenu exported on the session bus as com.canonical.dbusmenu, for the
// StatusNotifierItem's host to draw. The root is entry 0; each action keeps
// the number it was first given, so a host that clicks an entry of a layout
// it read before the menu was replaced reaches that action or none. A click
// from the host triggers the entry's action.
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

#include "dbus_dispatch.hpp"

class QAction;
class QMenu;

namespace tallymere::desktop {

class DBusMenuExporter : public QDBusVirtualObject {
public:
    static constexpr const char* path = "/MenuBar";

    DBusMenuExporter(QDBusConnection bus, QMenu* menu);
    ~DBusMenuExporter() override;

    // The menu shown may be replaced; the host is told.
    void set_menu(QMenu* menu);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void watch_actions();
    void layout_changed();
    void properties_changed(QAction* action);
    QList<QAction*> entries() const;
    int id_of(QAction* action);
    // Null for the root and for ids that name no entry shown now.
    QAction* entry(int id) const;
    bool known(int id) const;
    QVariantMap properties(int id) const;
    QDBusMessage get_layout(const QDBusMessage& call) const;
    QDBusMessage get_group_properties(const QDBusMessage& call) const;
    QDBusMessage get_property(const QDBusMessage& call) const;
    QDBusMessage event(const QDBusMessage& call);
    QDBusMessage event_group(const QDBusMessage& call);
    QDBusMessage about_to_show(const QDBusMessage& call) const;
    QDBusMessage about_to_show_group(const QDBusMessage& call) const;
    void run_event(int id, const QString& kind);

    QDBusConnection bus_;
    QPointer<QMenu> menu_;
    QList<QMetaObject::Connection> watches_;
    QHash<QAction*, int> ids_;
    int next_id_ = 1;
    uint revision_ = 1;
    std::vector<dbus::Interface> interfaces_;
};

}  // namespace tallymere::desktop
