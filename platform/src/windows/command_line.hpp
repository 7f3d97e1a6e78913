#pragma once
// Building a Windows command line that the child's parser reads back word
// for word (CommandLineToArgvW and the C runtime's rules).
#include <string>

namespace tallymere::platform::windows {

// Appends `arg` to `line`, after a space when `line` is not empty, quoted
// when it is empty or holds white space or a double quote.
void append_argument(std::wstring& line, const std::wstring& arg);

}  // namespace tallymere::platform::windows
