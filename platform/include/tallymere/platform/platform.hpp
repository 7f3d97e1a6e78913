#pragma once
// Operating-system facts, one implementation per platform (posix/, windows/).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace tallymere::platform {

// USERPROFILE on Windows, HOME elsewhere; empty when unset or not valid Unicode.
std::filesystem::path profile_folder();

// %APPDATA%\com.pelmoth.tallymere on Windows; $XDG_DATA_HOME/com.pelmoth.tallymere
// elsewhere (XDG_DATA_HOME defaulting to ~/.local/share). Empty when the base
// folder cannot be determined.
std::filesystem::path app_data_folder();

// First preferred UI language as a language name ("ja-JP"), if any.
// Windows: the first of GetUserPreferredUILanguages. POSIX: the first entry of
// LANGUAGE, else LC_ALL, LC_MESSAGES, LANG ("ja_JP.UTF-8" gives "ja-JP");
// "C" and "POSIX" mean none.
std::optional<std::string> first_preferred_ui_language();

// Full path of the running program; empty when it cannot be found.
std::filesystem::path current_executable();

// Replaces `file` with `contents` so that readers see the old or the new
// contents, never a part: a temporary file beside it is written, flushed to
// disk and renamed over it. Creates the folder when missing. On failure says
// why ("cannot make the folder {folder}: …", "cannot write {file}: …") and
// leaves the old file as it was.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view contents);

// Removes the temporary files that write_file_atomically left beside `file`
// when its writer was killed: only files of its own naming that no running
// writer holds (a writer keeps its temporary file locked until the rename).
void remove_stale_temporaries(const std::filesystem::path& file);

// Why read_regular_file gave no contents.
enum class ReadFailure {
    Missing,     // no such file (or a folder on the way is none)
    NotAFile,    // a folder, FIFO, device or socket, also behind a link
    TooLarge,    // more than the limit
    Unreadable,  // no access, or a read error
};

// The whole contents of `file` when it is a regular file of at most `limit`
// bytes. Opened without waiting (a FIFO never holds the caller up) and judged
// by what was opened, so a link to a device is refused as well; never more
// than `limit` + 1 bytes are read, also from a file that grows meanwhile.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& file, std::size_t limit);

// Runs a program without a console window, stdin closed, stdout captured.
// The child gets its three standard descriptors and nothing else of ours.
struct ProcessResult {
    int exit_code = -1;
    std::string standard_output;
};
// Absent when the program cannot be started, does not end within `limit`,
// or writes more than `output_limit` bytes to its output (it is then ended).
std::optional<ProcessResult> run_captured(const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit,
                                          std::size_t output_limit = std::size_t{1} << 20);

// Start at logon for the current user. Windows: the "Tallymere" value of
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run and its StartupApproved
// companion. Elsewhere: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/com.pelmoth.tallymere.desktop.
// An empty `executable` means current_executable(). Each says why when the
// change could not be made; disabling what is not there succeeds.
std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable = {});
std::expected<void, std::string> disable_autostart();
bool is_autostart_enabled();

// Refuses a downloaded update package that this system cannot install:
// Windows takes an executable installer or a Windows Installer package, the
// others a Debian package. The error says what the package is instead.
std::expected<void, std::string> check_update_package_kind(std::span<const std::uint8_t> package);

#ifdef _WIN32
// Installs a downloaded update package whose signature has already been
// verified. `program_args` are the running program's own arguments, passed on
// to the installer where it takes them: starts the installer and ends the
// process. An error text when the package is not of a known kind or the
// installer cannot be started.
std::expected<void, std::string> install_update_package(std::span<const std::uint8_t> package,
                                                        const std::vector<std::string>& program_args);
#else
// How a Debian update package is installed. The program hands the package
// to its own install step (run as root through `elevate` unless it is root
// already), which checks the signature itself, copies the package into a
// folder of its own and only then runs the package tool on that copy.
struct PackageCommands {
    std::vector<std::string> install;       // the package tool; the package file's path is appended
    std::vector<std::string> elevate;       // put before `install_step` when not root; empty: never
    std::vector<std::string> install_step;  // the signature is appended, the package goes to its stdin
    std::filesystem::path work_folder;      // the install step's private folder is made below it
    std::vector<std::string> kept_environment;  // passed on to every command (test builds only)
};

// The commands this program was built with.
PackageCommands built_package_commands();

// The program's side: hands `package` and its `signature` (base64 of the
// minisign file) to the install step. Success when the package installed;
// otherwise an error text.
std::expected<void, std::string> install_debian_package(std::span<const std::uint8_t> package,
                                                        std::string_view signature,
                                                        const PackageCommands& commands, bool as_root);

// The same with the built commands, elevated unless this process is root.
std::expected<void, std::string> install_debian_update(std::span<const std::uint8_t> package,
                                                       std::string_view signature);

// The install step's side, for a package whose signature it has checked:
// writes it to a fresh private folder below the work folder, runs the
// package tool on it and removes it again.
std::expected<void, std::string> run_package_tool(std::span<const std::uint8_t> package,
                                                  const PackageCommands& commands);

// Standard input to its end; an error past `max_bytes`.
std::expected<std::vector<std::uint8_t>, std::string> read_standard_input(std::size_t max_bytes);
#endif

}  // namespace tallymere::platform
