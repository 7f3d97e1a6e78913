#pragma once
// Chromium switches for the web engine's helper processes. The engine reads
// them from the program's argument list (unless QTWEBENGINE_CHROMIUM_FLAGS is
// set, which then decides alone), so main() appends them to what QApplication
// gets, and a hand-over to a running copy leaves them out again.
#include <string>
#include <vector>

namespace tallymere::desktop {

// Depends on the environment: read before the application exists.
std::vector<std::string> engine_switches();

// `arguments` without the switches above.
std::vector<std::string> without_engine_switches(std::vector<std::string> arguments);

}  // namespace tallymere::desktop
