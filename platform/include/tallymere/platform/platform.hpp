#pragma once
// Operating-system facts, one implementation per platform (posix/, windows/).
// (Interface sketch: the implementer of the platform layer may refine it.)
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallymere::platform {

// USERPROFILE on Windows, HOME elsewhere; empty when unset or not valid Unicode.
std::filesystem::path profile_folder();

// %APPDATA%\com.pelmoth.tallymere or $XDG_DATA_HOME/com.pelmoth.tallymere.
std::filesystem::path app_data_folder();

// First preferred UI language as a language name ("ja-JP"), if any.
std::optional<std::string> first_preferred_ui_language();

// Runs a program without a console window, stdin closed, stdout captured.
struct ProcessResult {
    int exit_code = -1;
    std::string standard_output;
};
// Absent when the program cannot be started or does not end within `limit`
// (it is then ended).
std::optional<ProcessResult> run_captured(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit);

// Start at logon for the current user.
bool enable_autostart(const std::filesystem::path& executable);
bool disable_autostart();
bool is_autostart_enabled();

}  // namespace tallymere::platform
