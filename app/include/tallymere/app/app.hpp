#pragma once
// The application handle: the shell, the state registry and the outside
// facts every routine reaches through it. Tests replace the outside facts.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "tallymere/app/shared_state.hpp"
#include "tallymere/app/shell.hpp"
#include "tallymere/app/state_registry.hpp"
#include "tallymere/app/update_service.hpp"
#include "tallymere/core/config.hpp"
#include "tallymere/core/datetime.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere::app {

using Task = std::move_only_function<void(std::stop_token)>;

struct App {
    explicit App(Shell& shell);

    Shell& shell;
    StateRegistry state;

    // Display name: tooltip and notification title.
    std::string product_name = "Tallymere";

    // Outside facts; the defaults are the real ones.
    std::filesystem::path data_folder;
    std::function<FetchResults(const AppConfig&, const std::string& claude_version)> fetch;
    std::function<std::string()> probe_claude_version;  // blocking
    std::function<UtcTime()> clock;
    std::function<std::optional<std::string>()> ui_language;  // first preferred UI language
    std::chrono::nanoseconds minute = std::chrono::minutes(1);
    // Runs a task detached on a thread of its own; throws when it cannot start.
    std::function<void(Task)> spawn;
    // The update flow: the service (obtained afresh for each check cycle and
    // each install), the install of a held update, the "[updater] " lines
    // (one at a time, without the line break) and the loop's two waits.
    UpdaterSettings updater_settings;       // from the built-in configuration
    std::vector<std::string> program_args;  // passed on to the installer
    std::function<std::expected<std::shared_ptr<UpdateService>, std::string>()> obtain_updater;
    std::function<std::expected<void, std::string>(const PendingUpdate&)> install_update;
    std::function<void(const std::string& line)> update_log;
    std::chrono::nanoseconds update_first_wait = std::chrono::seconds(5);
    std::chrono::nanoseconds update_period = std::chrono::seconds(21'600);  // after each cycle has ended
    std::shared_ptr<ClaudeCodeVersion> claude_code_version = process_claude_code_version();
};

// Copies of the handle are cheap and share one App.
using AppHandle = std::shared_ptr<App>;

// The language rule with the settings' preference and the UI language.
bool english_for(const App& app, const std::string& preference);

}  // namespace tallymere::app
