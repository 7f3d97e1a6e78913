#pragma once
// The payload of the page's "update-ready" event.
#include <optional>
#include <string>
#include <string_view>

namespace tallymere::updater {

struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;  // trimmed; absent when empty
};

// `text` without Unicode white space (White_Space) at either end.
std::string_view trim_white_space(std::string_view text);

// Release notes as the page gets them: trimmed, absent when nothing is left.
std::optional<std::string> trimmed_notes(const std::optional<std::string>& notes);

// {"version":"1.2.0","notes":"Fixes"}, "notes" null when absent.
std::string write_update_info(const UpdateInfo& info);

}  // namespace tallymere::updater
