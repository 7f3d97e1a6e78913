#pragma once
// One call of a named command from the page, answered exactly once.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallymere::app {

struct Answer {
    bool ok = true;
    std::string body;  // ok: JSON text of the reply; not ok: the error text itself

    static Answer reply(std::string json_text) { return {true, std::move(json_text)}; }
    static Answer reject(std::string error_text) { return {false, std::move(error_text)}; }
};

struct Invocation {
    std::string command;
    // The page's arguments (a JSON object); absent when the call carried a raw
    // bytes payload instead of JSON.
    std::optional<nlohmann::json> args;
    // Thread-safe; may be called from any thread, exactly once. The page
    // receives body as the resolved JSON value (ok) or as the rejection value
    // (a string, not ok).
    std::function<void(Answer)> answer;
};

// Delivered on the main thread. Takes the call and answers it (now or later
// from a task) and returns true, or declines it and returns false without
// answering; the bridge then rejects the call with command_not_found().
using InvokeHandler = std::function<bool(Invocation&)>;

// The rejection text for a name that no handler takes.
inline std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

}  // namespace tallymere::app
