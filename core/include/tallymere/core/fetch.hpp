#pragma once
// The two providers, their joint fetch and the Claude Code version probe.
#include <chrono>
#include <optional>
#include <string>

#include "tallymere/core/config.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere {

// Where the two usage endpoints live and how long a request may take.
struct Endpoints {
    std::string claude_host;    // host[:port]
    std::string codex_host;     // host[:port]
    std::string extra_ca_file;  // test builds only; empty in the shipped program
    std::chrono::milliseconds timeout{30'000};
};

// The built-in hosts and extra CA (CMake cache variables).
Endpoints default_endpoints();

// One provider: reads its sign-in file, asks its vendor and turns the answer
// into a record. Never fails: a failure is the record's status.
ToolUsage fetch_claude(const std::string& claude_version, const Endpoints& endpoints = default_endpoints());
ToolUsage fetch_codex(bool codex_five_hour_enabled, const Endpoints& endpoints = default_endpoints());

// Both enabled providers at the same time on the calling thread; returns when
// both have ended. A switched-off provider's record is absent and its sign-in
// file is not opened.
FetchResults fetch_all(const AppConfig& config, const std::string& claude_version,
                       const Endpoints& endpoints = default_endpoints());

// The version word of "claude --version" (via_cmd: through the command
// interpreter, which also finds a script); absent when the client cannot be
// started, fails, says no version or runs longer than 10 seconds.
std::optional<std::string> detect_claude_version(bool via_cmd);

// Blocking: the direct probe, then the one through the command interpreter,
// then "2.1.197".
std::string claude_code_version();

}  // namespace tallymere
