#pragma once
// The program's install step on POSIX systems, the part of an update that
// runs as root: `tallymere --install-update SIGNATURE`, the package on
// standard input. The program starts it only through its elevation command;
// it takes nothing else.
#include <string_view>

#include "tallymere/platform/platform.hpp"

namespace tallymere::updater {

inline constexpr std::string_view kInstallStepOption = "--install-update";

bool is_install_step(int argc, char** argv);

#ifndef _WIN32
// Reads the package, checks its signature (base64 of the minisign file)
// against `public_key` and its kind, and only then runs the package tool on
// its own copy. Exit status 0 when it installed; otherwise 1 after writing
// the reason as the last line to standard error (2 for a call of another
// form).
int run_install_step(int argc, char** argv, std::string_view public_key,
                     const platform::PackageCommands& commands = platform::built_package_commands());
#endif

}  // namespace tallymere::updater
