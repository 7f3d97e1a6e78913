#pragma once
// Running one job on a thread with a stack of a chosen size.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace tallymere::app {

// Runs `job` on a new thread named `name` with a stack of `stack_bytes` and
// waits for it to end. The error text when the thread cannot be created.
// `job` must not throw.
std::expected<void, std::string> run_on_stack_thread(std::size_t stack_bytes, const char* name,
                                                     std::function<void()> job);

}  // namespace tallymere::app
