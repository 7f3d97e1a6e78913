#include "tallymere/core/language.hpp"

#include "tallymere/core/store.hpp"

#include "tallymere/platform/platform.hpp"

namespace tallymere {

bool is_english(std::string_view preference, const std::optional<std::string>& os_locale) {
    if (preference == "ja") return false;
    if (preference == "en") return true;
    if (!os_locale) return true;
    const std::string& locale = *os_locale;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const bool japanese = locale.size() >= 2 && lower(locale[0]) == 'j' && lower(locale[1]) == 'a';
    return !japanese;
}

bool effective_english(const std::filesystem::path& data_folder) {
    return is_english(load_config(data_folder).language, platform::first_preferred_ui_language());
}

std::string resolve_language(std::string_view preference) {
    return is_english(preference, platform::first_preferred_ui_language()) ? "en" : "ja";
}

}  // namespace tallymere
