#pragma once
// Installs a Debian package through the system's package tool.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tallymere::platform {

struct PackageCommands {
    // The package tool's command; the package file's path is appended.
    std::vector<std::string> install;
    // Put before `install` when the program does not run as root, so that
    // the desktop asks for the administrator's password. Empty: never.
    std::vector<std::string> elevate;
};

// Refuses anything that is not a Debian package, writes it to a private
// temporary file, runs the commands on it and removes the file again.
// Success when the tool exits with status 0; otherwise an error text.
std::expected<void, std::string> install_debian_package(std::span<const std::uint8_t> package,
                                                        const PackageCommands& commands, bool as_root);

}  // namespace tallymere::platform
