#pragma once
// The language rule: Japanese or English.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallymere {

bool is_english(std::string_view preference, const std::optional<std::string>& os_locale);
bool effective_english(const std::filesystem::path& data_folder);
std::string resolve_language(std::string_view preference);  // "en" or "ja"

}  // namespace tallymere
