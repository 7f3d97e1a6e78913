#pragma once
// One call of a named command from the page, answered exactly once.
// (Interface sketch shared by the app and shell layers; refine together.)
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tallymere::app {

struct Answer {
    bool ok = true;
    std::string body;  // ok: JSON text of the reply; not ok: the error text itself
};

struct Invocation {
    std::string command;
    // The page's arguments; absent when the call carried a raw bytes payload.
    std::optional<nlohmann::json> args;
    // Thread-safe; may be called from any thread, exactly once.
    std::function<void(Answer)> answer;
};

// Takes the call (and answers it, now or later) or declines it (false).
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace tallymere::app
