#include <unistd.h>

#include <cerrno>
#include <vector>

#include "environment.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

using posix::environment_value;
using posix::is_valid_utf8;
using posix::non_empty_environment_value;

std::filesystem::path profile_folder() {
    auto home = environment_value("HOME");
    if (!home || !is_valid_utf8(*home)) return {};
    return std::filesystem::path(*home);
}

std::filesystem::path app_data_folder() {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (auto xdg = non_empty_environment_value("XDG_DATA_HOME");
        xdg && std::filesystem::path(*xdg).is_absolute()) {
        base = *xdg;
    } else {
        const auto home = profile_folder();
        if (home.empty()) return {};
        base = home / ".local" / "share";
    }
    return base / "com.pelmoth.tallymere";
}

std::filesystem::path current_executable() {
    std::vector<char> buffer(512);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(length)));
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: try again with more room
    }
}

}  // namespace tallymere::platform
