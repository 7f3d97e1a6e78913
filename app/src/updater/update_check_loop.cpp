#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "tallymere/app/tray.hpp"
#include "tallymere/app/update.hpp"
#include "tallymere/core/updater/update_info.hpp"

namespace tallymere::app {
namespace {

// False when a stop was asked for before the time was up.
bool wait_for(std::chrono::nanoseconds span, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, span, [] { return false; });
    return !stop.stop_requested();
}

// The held version, if any; the lock is held only to read it.
std::optional<std::string> held_version(const App& app) {
    auto slot = app.state.get<PendingUpdateSlot>();
    if (!slot || !slot->cell) return std::nullopt;
    std::lock_guard lock(slot->cell->mutex);
    if (!slot->cell->update) return std::nullopt;
    return slot->cell->update->release.version;
}

void hold(const App& app, PendingUpdate update) {
    auto slot = app.state.get<PendingUpdateSlot>();
    if (!slot || !slot->cell) return;
    std::lock_guard lock(slot->cell->mutex);
    slot->cell->update = std::move(update);
}

void cycle_steps(const AppHandle& app) {
    const auto log = [&app](const std::string& text) { app->update_log("[updater] " + text); };

    auto service = app->obtain_updater();
    if (!service) {
        log("Updater 取得失敗: " + service.error());
        return;
    }
    auto found = (*service)->check();
    if (!found) {
        log("アップデートチェック失敗: " + found.error());
        return;
    }
    if (!*found) {
        log("最新バージョンです");
        return;
    }
    UpdateDescriptor release = std::move(**found);
    const std::string version = release.version;
    const std::optional<std::string> notes = updater::trimmed_notes(release.notes);

    if (held_version(*app) == version) {
        log("v" + version + " は既にダウンロード済み");
        return;
    }

    log("アップデート v" + version + " をダウンロードしています...");
    auto package = (*service)->download(release, [&log] { log("ダウンロード完了"); });
    if (!package) {
        log("ダウンロード失敗: " + package.error());
        return;
    }
    log("v" + version + " のダウンロード完了 (" + std::to_string(package->size()) + " bytes)");
    hold(*app, PendingUpdate{std::move(release), std::move(*package)});

    if (auto error = app->shell.emit_event("update-ready", updater::write_update_info({version, notes}))) {
        log("update-ready の emit に失敗: " + *error);
    }
    if (auto error = rebuild_tray_menu(app, version)) log("トレイ更新項目の表示に失敗: " + *error);
}

}  // namespace

void run_update_cycle(const AppHandle& app) {
    // No failure may end the loop; an exception is as much a failure as an error.
    try {
        cycle_steps(app);
    } catch (const std::exception& e) {
        app->update_log(std::string("[updater] アップデートチェック失敗: ") + e.what());
    }
}

void update_check_loop(const AppHandle& app, std::stop_token stop) {
    if (!wait_for(app->update_first_wait, stop)) return;
    for (;;) {
        run_update_cycle(app);
        if (!wait_for(app->update_period, stop)) return;
    }
}

void write_updater_line(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tallymere::app
