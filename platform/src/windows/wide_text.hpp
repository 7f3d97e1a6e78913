#pragma once
// UTF-16 text of the Windows API and the process environment.
#include <optional>
#include <string>
#include <string_view>

namespace tallymere::platform::windows {

// Absent when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view text);

// Absent when the text is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view text);

bool is_valid_utf16(std::wstring_view text);

// The system's own words for a Win32 error code (FormatMessageW), in UTF-8.
std::string system_error_text(unsigned long error);

// The variable's value (GetEnvironmentVariableW); absent when unset.
std::optional<std::wstring> environment_value(const wchar_t* name);

}  // namespace tallymere::platform::windows
