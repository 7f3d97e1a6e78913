#include <algorithm>

#include "environment.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

// "ja_JP.UTF-8@mod" -> "ja-JP"; "C", "POSIX" and empty mean no language.
std::optional<std::string> language_name(std::string locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

}  // namespace

std::optional<std::string> first_preferred_ui_language() {
    if (auto list = posix::non_empty_environment_value("LANGUAGE")) {
        auto first = list->substr(0, list->find(':'));
        if (!first.empty()) return language_name(first);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty variable counts as unset, as in setlocale.
        if (auto value = posix::non_empty_environment_value(name)) return language_name(*value);
    }
    return std::nullopt;
}

}  // namespace tallymere::platform
