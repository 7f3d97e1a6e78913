#pragma once
// Whether a StatusNotifierItem host (its watcher) is on the session bus, and
// word when one comes or goes.
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace tallymere::desktop {

bool tray_host_present();
// Main thread. `changed` runs on the main thread with the new state.
std::unique_ptr<QDBusServiceWatcher> watch_tray_hosts(std::function<void(bool present)> changed);

}  // namespace tallymere::desktop
