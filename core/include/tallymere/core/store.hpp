#pragma once
// The settings store: "store.json" in the application data folder, holding
// "config", "last_usage_claude" and "last_usage_codex".
// Every operation opens the store afresh. A store that cannot be opened
// gives the defaults (nothing for a last-usage record) and takes no writes; an
// unreadable stored value reads as the defaults (or nothing) and stays as it
// is until saved over. Failed saves are not reported.
#include <filesystem>
#include <optional>

#include "tallymere/core/config.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere {

// The folder that holds store.json for this user (application data folder).
std::filesystem::path default_data_folder();

AppConfig load_config(const std::filesystem::path& data_folder);
void save_config(const std::filesystem::path& data_folder, const AppConfig& config);
std::optional<ToolUsage> load_last_usage(const std::filesystem::path& data_folder, ToolKind tool);
void save_last_usage(const std::filesystem::path& data_folder, const ToolUsage& usage);

}  // namespace tallymere
