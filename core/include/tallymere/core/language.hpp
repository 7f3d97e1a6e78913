#pragma once
// The language rule: Japanese or English.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallymere {

// Exactly "ja" or "en" decides by itself; anything else follows the OS
// locale: Japanese when it begins with "ja" in any ASCII case, English
// otherwise and when there is none.
bool is_english(std::string_view preference, const std::optional<std::string>& os_locale);

// The stored settings' language with the OS locale read now.
bool effective_english(const std::filesystem::path& data_folder);

// "en" or "ja" for the preference as given (not normalised) and the OS locale read now.
std::string resolve_language(std::string_view preference);

}  // namespace tallymere
