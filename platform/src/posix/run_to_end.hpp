#pragma once
// Runs a command to its end with no time limit (it may wait for a password
// prompt), stdin closed, keeping the end of what it printed.
#include <expected>
#include <string>
#include <vector>

namespace tallymere::platform {

struct FinishedCommand {
    int exit_status = 0;   // meaningful when `signal` is 0
    int signal = 0;        // the signal that ended it, else 0
    std::string output;    // the last few KiB of its stdout and stderr, interleaved
};

// `argv[0]` is looked up on PATH when it has no slash. An error text when the
// command cannot be started.
std::expected<FinishedCommand, std::string> run_to_end(const std::vector<std::string>& argv);

}  // namespace tallymere::platform
