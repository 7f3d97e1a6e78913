#pragma once
// Runs a command to its end with no time limit (it may wait for a password
// prompt), keeping the end of what it printed. The command gets only
// standard input, output and error, and a clean environment.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tallymere::platform {

struct FinishedCommand {
    int exit_status = 0;   // meaningful when `signal` is 0
    int signal = 0;        // the signal that ended it, else 0
    std::string output;    // the last few KiB of its stdout and stderr, interleaved
};

struct RunOptions {
    // Written to the command's standard input, which then ends; without
    // any, standard input is /dev/null.
    std::span<const std::uint8_t> input{};
    // Names of variables passed on from this process's environment besides
    // the clean ones (test builds only).
    std::vector<std::string> kept_environment{};
};

// The environment every command gets: PATH of the system folders, a UTF-8
// locale with untranslated messages, no questions from Debian's tools, and
// the variables of `kept` that this process has.
std::vector<std::string> clean_environment(const std::vector<std::string>& kept);

// `argv[0]` is looked up in the clean PATH when it has no slash. An error
// text when the command cannot be started.
std::expected<FinishedCommand, std::string> run_to_end(const std::vector<std::string>& argv,
                                                       const RunOptions& options = {});

}  // namespace tallymere::platform
