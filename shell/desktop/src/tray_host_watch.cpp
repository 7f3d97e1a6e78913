#include "tray_host_watch.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace tallymere::desktop {

namespace {
const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");
}

bool tray_host_present() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(watcher_service);
}

std::unique_ptr<QDBusServiceWatcher> watch_tray_hosts(std::function<void(bool present)> changed) {
    auto watch = std::make_unique<QDBusServiceWatcher>(
        watcher_service, QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watch.get(), &QDBusServiceWatcher::serviceRegistered, watch.get(),
                     [changed](const QString&) { changed(true); });
    QObject::connect(watch.get(), &QDBusServiceWatcher::serviceUnregistered, watch.get(),
                     [changed](const QString&) { changed(false); });
    return watch;
}

}  // namespace tallymere::desktop
