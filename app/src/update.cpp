#include "tallymere/app/update.hpp"

#include "tallymere/core/updater/update_info.hpp"
#include "tasks.hpp"

namespace tallymere::app {

void spawn_update_check(const AppHandle& app) {
    start_task(app, [](const AppHandle& a, std::stop_token stop) { update_check_loop(a, stop); });
}

void announce_pending_update(const AppHandle& app) {
    std::optional<updater::UpdateInfo> info;
    if (auto slot = app->state.get<PendingUpdateSlot>(); slot && slot->cell) {
        std::lock_guard lock(slot->cell->mutex);
        if (const auto& held = slot->cell->update) {
            info = updater::UpdateInfo{held->release.version, updater::trimmed_notes(held->release.notes)};
        }
    }
    if (info) (void)app->shell.emit_event("update-ready", updater::write_update_info(*info));
}

std::expected<void, std::string> install_held_update(App& app, const PendingUpdate& update) {
    auto service = app.obtain_updater();
    if (!service) return std::unexpected(service.error());
    return (*service)->install(update.release, update.package.bytes());
}

}  // namespace tallymere::app
