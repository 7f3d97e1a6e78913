#pragma once
// The records that set-up registers in the state registry and that every
// task reaches by type. No code path holds two of their locks at once.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tallymere/app/interval_channel.hpp"
#include "tallymere/app/shell.hpp"
#include "tallymere/core/datetime.hpp"
#include "tallymere/core/threshold.hpp"
#include "tallymere/core/updater/package_bytes.hpp"
#include "tallymere/core/updater/updater.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere::app {

// The four tray menu items, set once, then only read.
struct TrayMenuItems {
    MenuItemId refresh;
    MenuItemId settings;
    MenuItemId quit;
    MenuItemId update;
};

using updater::UpdateDescriptor;

// A downloaded, verified update waiting for the user's go-ahead.
struct PendingUpdate {
    UpdateDescriptor release;
    updater::PackageBytes package;  // copies share the one download
};

// One holder at a time; held only to look at, copy or replace the update,
// never across a download, an install or any other wait.
struct PendingUpdateCell {
    std::mutex mutex;
    std::optional<PendingUpdate> update;
};

struct PendingUpdateSlot {
    std::shared_ptr<PendingUpdateCell> cell;
};

PendingUpdateSlot new_pending_update_slot();

// The windows that have already raised a notification; the lock is held
// only while the threshold rule runs.
struct NotifiedWindowsState {
    std::mutex mutex;
    NotifiedWindows windows;
};

// The last fetched list and the time its refresh began; replaced whole.
struct UsageCacheEntry {
    std::vector<ToolUsage> data;
    UtcTime last_fetch;
};

struct UsageCache {
    std::mutex mutex;
    std::optional<UsageCacheEntry> entry;
};

// A text set at most once; the first value stored stays.
class ClaudeCodeVersion {
public:
    std::optional<std::string> get() const;
    // Stores `version` unless a value is there already; returns the stored one.
    std::string store_first(std::string version);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> value_;
};

// The process-wide stored Claude Code version.
std::shared_ptr<ClaudeCodeVersion> process_claude_code_version();

}  // namespace tallymere::app
