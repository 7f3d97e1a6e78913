#include "posix/debian_package_install.hpp"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "common/package_kind.hpp"
#include "posix/private_temp_file.hpp"
#include "posix/run_to_end.hpp"

namespace tallymere::platform {

namespace {

// pkexec's own exit statuses.
constexpr int kPromptDismissed = 126;
constexpr int kNotAuthorised = 127;

std::string tool_name(const std::string& program) { return std::filesystem::path(program).filename().string(); }

// The line of the tool's output most worth showing: its last error line
// ("E: ..." from apt), else its last line.
std::string telling_line(std::string_view output) {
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
    std::string_view chosen = last_error.empty() ? last : last_error;
    if (chosen.size() > 300) chosen = chosen.substr(0, 300);
    // The text ends up in a message to the page: keep it to printable ASCII
    // and whole UTF-8 sequences.
    std::string clean;
    for (std::size_t i = 0; i < chosen.size();) {
        const auto c = static_cast<unsigned char>(chosen[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool whole = length > 0 && i + length <= chosen.size();
        for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(chosen[i + k]) >> 6) == 0x2;
        if (!whole) {
            clean += '?';
            ++i;
        } else if (length == 1 && (c < 0x20 || c == 0x7F)) {
            clean += ' ';
            ++i;
        } else {
            clean.append(chosen.substr(i, length));
            i += length;
        }
    }
    while (!clean.empty() && clean.back() == ' ') clean.pop_back();
    return clean;
}

std::string with_detail(std::string text, const std::string& output) {
    const std::string line = telling_line(output);
    if (!line.empty()) text += ": " + line;
    return text;
}

}  // namespace

std::expected<void, std::string> install_debian_package(std::span<const std::uint8_t> package,
                                                        const PackageCommands& commands, bool as_root) {
    const PackageKind kind = detect_package_kind(package);
    if (kind != PackageKind::Debian) {
        std::string text = "the update package is not a Debian package";
        if (kind != PackageKind::Unknown) text += " but " + std::string(describe_package_kind(kind));
        return std::unexpected(text);
    }
    if (commands.install.empty() || commands.install.front().empty()) {
        return std::unexpected(std::string("no package install command is configured"));
    }

    auto file = PrivateTempFile::write("tallymere-update.deb", package);
    if (!file) return std::unexpected(file.error());

    const bool elevated = !as_root && !commands.elevate.empty();
    std::vector<std::string> argv;
    if (elevated) argv = commands.elevate;
    argv.insert(argv.end(), commands.install.begin(), commands.install.end());
    argv.push_back(file->path().string());

    auto finished = run_to_end(argv);
    if (!finished) return std::unexpected(finished.error());
    const std::string runner = tool_name(argv.front());
    const std::string tool = tool_name(commands.install.front());
    if (finished->signal != 0) {
        return std::unexpected(runner + " was ended by signal " + std::to_string(finished->signal) + " (" +
                               ::strsignal(finished->signal) + ")");
    }
    const int status = finished->exit_status;
    if (status == 0) return {};
    if (elevated && status == kPromptDismissed) {
        return std::unexpected(std::string("the administrator's password was not given (the prompt was dismissed)"));
    }
    if (elevated && status == kNotAuthorised) {
        return std::unexpected(with_detail(runner + " could not authorise the install (exit status 127)",
                                           finished->output));
    }
    return std::unexpected(with_detail(tool + " failed with exit status " + std::to_string(status), finished->output));
}

}  // namespace tallymere::platform
