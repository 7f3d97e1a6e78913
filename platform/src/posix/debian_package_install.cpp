#include <cstring>
#include <filesystem>
#include <string_view>

#include "posix/private_temp_file.hpp"
#include "posix/run_to_end.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

// pkexec's own exit statuses.
constexpr int kPromptDismissed = 126;
constexpr int kNotAuthorised = 127;

std::string tool_name(const std::string& program) { return std::filesystem::path(program).filename().string(); }

// U+202A..U+202E and U+2066..U+2069: they would turn the text around it
// where it is shown.
bool is_bidi_control(std::string_view sequence) {
    if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
    const auto b1 = static_cast<unsigned char>(sequence[1]);
    const auto b2 = static_cast<unsigned char>(sequence[2]);
    return (b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
}

// The text ends up in a message to the page: whole UTF-8 sequences only,
// control and bidirectional control characters as spaces, at most 300 bytes.
std::string clean_line(std::string_view line) {
    if (line.size() > 300) line = line.substr(0, 300);
    std::string clean;
    for (std::size_t i = 0; i < line.size();) {
        const auto c = static_cast<unsigned char>(line[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool whole = length > 0 && i + length <= line.size();
        for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(line[i + k]) >> 6) == 0x2;
        if (!whole) {
            clean += '?';
            ++i;
        } else if ((length == 1 && (c < 0x20 || c == 0x7F)) || is_bidi_control(line.substr(i, length))) {
            clean += ' ';
            i += length;
        } else {
            clean.append(line.substr(i, length));
            i += length;
        }
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    while (!clean.empty() && clean.front() == ' ') clean.erase(0, 1);
    return clean;
}

// The line of the output most worth showing: with `prefer_errors` its last
// error line ("E: ..." from apt), else its last line.
std::string telling_line(std::string_view output, bool prefer_errors) {
    std::string_view last;
    std::string_view last_error;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (line.empty()) continue;
        last = line;
        if (line.starts_with("E: ")) last_error = line;
    }
    return clean_line(prefer_errors && !last_error.empty() ? last_error : last);
}

std::string with_detail(std::string text, const std::string& output) {
    const std::string line = telling_line(output, true);
    if (!line.empty()) text += ": " + line;
    return text;
}

std::string ended_by_signal(const std::string& runner, int signal) {
    return runner + " was ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

}  // namespace

std::expected<void, std::string> install_debian_package(std::span<const std::uint8_t> package,
                                                        std::string_view signature,
                                                        const PackageCommands& commands, bool as_root) {
    if (auto kind = check_update_package_kind(package); !kind) return kind;
    if (commands.install_step.empty() || commands.install_step.front().empty()) {
        return std::unexpected(std::string("no install step is configured"));
    }

    // Only the bytes travel, through a pipe: there is no file that another
    // process of this user could change while the password prompt is open.
    const bool elevated = !as_root && !commands.elevate.empty();
    std::vector<std::string> argv;
    if (elevated) argv = commands.elevate;
    argv.insert(argv.end(), commands.install_step.begin(), commands.install_step.end());
    argv.emplace_back(signature);

    auto finished = run_to_end(argv, {package, commands.kept_environment});
    if (!finished) return std::unexpected(finished.error());
    const std::string runner = tool_name(argv.front());
    if (finished->signal != 0) return std::unexpected(ended_by_signal(runner, finished->signal));
    const int status = finished->exit_status;
    if (status == 0) return {};
    if (elevated && status == kPromptDismissed) {
        return std::unexpected(std::string("the administrator's password was not given (the prompt was dismissed)"));
    }
    if (elevated && status == kNotAuthorised) {
        return std::unexpected(with_detail(runner + " could not authorise the install (exit status 127)",
                                           finished->output));
    }
    // The install step ends with its own error text as its last line.
    std::string reason = telling_line(finished->output, false);
    if (reason.empty()) reason = "the install step failed with exit status " + std::to_string(status);
    return std::unexpected(reason);
}

std::expected<void, std::string> run_package_tool(std::span<const std::uint8_t> package,
                                                  const PackageCommands& commands) {
    if (auto kind = check_update_package_kind(package); !kind) return kind;
    if (commands.install.empty() || commands.install.front().empty()) {
        return std::unexpected(std::string("no package install command is configured"));
    }

    // Run as root, the folder is root's own (mode 0700): the copy the tool
    // reads is the one checked.
    auto file = PrivateTempFile::write("tallymere-update.deb", package, commands.work_folder);
    if (!file) return std::unexpected(file.error());

    std::vector<std::string> argv = commands.install;
    argv.push_back(file->path().string());
    auto finished = run_to_end(argv, {{}, commands.kept_environment});
    if (!finished) return std::unexpected(finished.error());
    const std::string tool = tool_name(commands.install.front());
    if (finished->signal != 0) return std::unexpected(ended_by_signal(tool, finished->signal));
    if (finished->exit_status == 0) return {};
    return std::unexpected(
        with_detail(tool + " failed with exit status " + std::to_string(finished->exit_status), finished->output));
}

}  // namespace tallymere::platform
