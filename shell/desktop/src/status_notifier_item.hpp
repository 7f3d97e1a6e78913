#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported beside it: what hosts that speak only this protocol (GNOME's
// AppIndicator extension, KDE) show. Qt picks its own tray kind once per
// process, when the first icon is made; this item serves a host that starts
// later.
#include <functional>
#include <memory>
#include <vector>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QPoint>
#include <QString>

#include "dbus_dispatch.hpp"
#include "sni_types.hpp"

class QMenu;

namespace tallymere::desktop {

class DBusMenuExporter;

class StatusNotifierItem : public QDBusVirtualObject {
public:
    struct Handlers {
        std::function<void()> activate;            // primary click
        std::function<void()> secondary_activate;  // middle click
        std::function<void(QPoint)> context_menu;  // the host asks us to show the menu
    };

    // Main thread. Claims a name of its own on the session bus and tells the
    // watcher; a failure leaves an item no host knows of. Its Id and Title
    // are the application name, as on the item Qt makes when a host runs
    // before the program: one identity whichever way the icon is shown.
    StatusNotifierItem(QIcon icon, QString tooltip, QMenu* menu, Handlers handlers);
    ~StatusNotifierItem() override;

    void set_tooltip(const QString& text);
    void set_menu(QMenu* menu);
    // Tells the watcher about the item (again, when a watcher has restarted).
    void register_with_watcher();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    std::vector<dbus::Interface> item_interfaces();
    void signal(const char* name);

    QDBusConnection bus_;
    QString service_;
    QIcon icon_;
    QString tooltip_;
    SniPixmaps pixmaps_;
    Handlers handlers_;
    std::unique_ptr<DBusMenuExporter> menu_;
    std::vector<dbus::Interface> interfaces_;
};

}  // namespace tallymere::desktop
