#include <windows.h>

#include <vector>

#include "tallymere/platform/platform.hpp"
#include "wide_text.hpp"

namespace tallymere::platform {

std::optional<std::string> first_preferred_ui_language() {
    ULONG count = 0;
    ULONG size = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
        return std::nullopt;
    }
    std::vector<wchar_t> names(size);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size) ||
        count == 0) {
        return std::nullopt;
    }
    // A list of names, each ended by a null character; the first is the one wanted.
    const std::wstring first(names.data());
    if (first.empty()) return std::nullopt;
    return windows::to_utf8(first);
}

}  // namespace tallymere::platform
