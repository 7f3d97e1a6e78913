#pragma once
// The joint fetch of both providers and the Claude Code version probe.
// (Interface sketch: the implementer of the providers may refine it.)
#include <chrono>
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

// The built-in hosts (CMake cache variables).
Endpoints default_endpoints();

// Both enabled providers at the same time; returns when both have ended.
FetchResults fetch_all(const AppConfig& config, const std::string& claude_version,
                       const Endpoints& endpoints = default_endpoints());

// Blocking: runs the client (at most once per attempt); "2.1.197" when absent.
std::string claude_code_version();

}  // namespace tallymere
