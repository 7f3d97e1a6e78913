#include "engine_switches.hpp"

#include <algorithm>
#include <cstdlib>

namespace tallymere::desktop {

std::vector<std::string> engine_switches() {
    // One local page: no GPU work worth a GL context in the engine.
    std::vector<std::string> switches{"--disable-gpu"};
    // The zygote exists to start sandboxed renderers; without the sandbox it
    // only costs memory. With the sandbox the engine refuses --no-zygote.
    if (std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr) switches.emplace_back("--no-zygote");
    return switches;
}

std::vector<std::string> without_engine_switches(std::vector<std::string> arguments) {
    const std::vector<std::string> added = engine_switches();
    std::erase_if(arguments, [&](const std::string& a) { return std::ranges::find(added, a) != added.end(); });
    return arguments;
}

}  // namespace tallymere::desktop
