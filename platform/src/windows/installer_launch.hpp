#pragma once
// What the shell's "open" verb starts for a downloaded installer, and
// starting it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/package_kind.hpp"

namespace tallymere::platform::windows {

struct InstallerLaunch {
    std::wstring file;        // what is opened
    std::wstring parameters;  // its command line after the file
};

// An executable installer runs itself in passive mode ("/P /R") as an update
// ("/UPDATE"), with the program's arguments after "/ARGS" for the program it
// starts again; a Windows Installer package goes to msiexec of the system
// folder, which starts the program afterwards with LAUNCHAPPARGS.
InstallerLaunch installer_launch(PackageKind kind, const std::filesystem::path& package_file,
                                 const std::vector<std::string>& program_args,
                                 const std::filesystem::path& system_folder);

// Recognises the package, writes it to a new file in `temp_folder` named for
// its kind (".exe", ".msi") and opens it shown normally. An error text when
// the package is of no known kind or cannot be written; otherwise whether
// the shell started it.
std::expected<bool, std::string> start_installer(std::span<const std::uint8_t> package,
                                                 const std::vector<std::string>& program_args,
                                                 const std::filesystem::path& temp_folder,
                                                 const std::filesystem::path& system_folder);

}  // namespace tallymere::platform::windows
