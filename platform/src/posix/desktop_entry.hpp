#pragma once
// The XDG autostart entry: writing it and reading whether it is active.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallymere::platform::posix {

// The whole entry starting `executable`; absent when the path cannot be
// written into an entry (not UTF-8, or holding control characters).
std::optional<std::string> autostart_entry(const std::filesystem::path& executable);

// Whether the session would start the entry: not marked Hidden=true or
// X-GNOME-Autostart-enabled=false by the user's desktop.
bool autostart_entry_is_active(std::string_view text);

}  // namespace tallymere::platform::posix
