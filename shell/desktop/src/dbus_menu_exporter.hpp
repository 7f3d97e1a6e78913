#pragma once
// A QMenu exported on the session bus as com.canonical.dbusmenu, for the
// StatusNotifierItem's host to draw. Entries are numbered from 1 in menu
// order; a click from the host triggers the entry's action.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>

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
    void changed();
    QList<QAction*> entries() const;
    QVariantMap properties(QAction* action) const;
    QDBusMessage get_layout(const QDBusMessage& message) const;
    QDBusMessage group_properties(const QDBusMessage& message) const;
    void event(int id, const QString& kind);

    QDBusConnection bus_;
    QPointer<QMenu> menu_;
    QList<QMetaObject::Connection> watches_;
    uint revision_ = 1;
};

}  // namespace tallymere::desktop
