#include <fstream>
#include <iterator>
#include <system_error>

#include "desktop_entry.hpp"
#include "environment.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

constexpr const char* no_config_folder = "no configuration folder: neither XDG_CONFIG_HOME nor HOME is set";

std::filesystem::path autostart_entry_file() {
    std::filesystem::path config;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (auto xdg = posix::non_empty_environment_value("XDG_CONFIG_HOME");
        xdg && std::filesystem::path(*xdg).is_absolute()) {
        config = *xdg;
    } else {
        const auto home = profile_folder();
        if (home.empty()) return {};
        config = home / ".config";
    }
    return config / "autostart" / "com.pelmoth.tallymere.desktop";
}

}  // namespace

std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable) {
    const auto file = autostart_entry_file();
    if (file.empty()) return std::unexpected(no_config_folder);
    std::error_code error;
    const auto program = executable.empty() ? current_executable()
                                            : std::filesystem::absolute(executable, error);
    if (error || program.empty()) return std::unexpected("the program's own path is not known");
    const auto entry = posix::autostart_entry(program);
    if (!entry) return std::unexpected("the program's path cannot be put in a desktop entry");
    // A save that was killed left its temporary file beside the entry.
    remove_stale_temporaries(file);
    return write_file_atomically(file, *entry);
}

std::expected<void, std::string> disable_autostart() {
    const auto file = autostart_entry_file();
    if (file.empty()) return std::unexpected(no_config_folder);
    remove_stale_temporaries(file);
    std::error_code error;
    std::filesystem::remove(file, error);
    // No entry, or no folder that could hold one, is already disabled.
    if (error && error != std::errc::not_a_directory) return std::unexpected("cannot remove " + file.string() + ": " + error.message());
    return {};
}

bool is_autostart_enabled() {
    const auto file = autostart_entry_file();
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return posix::autostart_entry_is_active(text);
}

}  // namespace tallymere::platform
