#pragma once
// UTF-8 checks for text that arrives from files, servers and child processes.
#include <string>
#include <string_view>

namespace tallymere {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tallymere
