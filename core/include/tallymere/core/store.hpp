#pragma once
// The settings store: "store.json" in the application data folder, holding
// "config", "last_usage_claude" and "last_usage_codex".
// Every operation opens the store afresh. A store that cannot be opened
// gives the defaults (nothing for a last-usage record) and takes no writes; an
// unreadable stored value reads as the defaults (or nothing) and stays as it
// is until saved over.
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tallymere/core/config.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere {

// The folder that holds store.json for this user (application data folder).
std::filesystem::path default_data_folder();

AppConfig load_config(const std::filesystem::path& data_folder);
// An error when the store cannot be opened or written; the settings then
// stay as they were, also for the rest of this run.
std::expected<void, std::string> save_config(const std::filesystem::path& data_folder, const AppConfig& config);

std::optional<ToolUsage> load_last_usage(const std::filesystem::path& data_folder, ToolKind tool);
// Each record under its own tool's key, all in one write of the file. A failed
// write is not reported: the records stay for this run.
void save_last_usages(const std::filesystem::path& data_folder, std::span<const ToolUsage> usages);
void save_last_usage(const std::filesystem::path& data_folder, const ToolUsage& usage);

}  // namespace tallymere
