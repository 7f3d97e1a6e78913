#pragma once
// Reading the process environment.
#include <optional>
#include <string>
#include <string_view>

namespace tallymere::platform::posix {

// The variable's value; absent when unset.
std::optional<std::string> environment_value(const char* name);

// The variable's value when set and not empty.
std::optional<std::string> non_empty_environment_value(const char* name);

bool is_valid_utf8(std::string_view text);

}  // namespace tallymere::platform::posix
