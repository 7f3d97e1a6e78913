#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/package_commands.hpp"  // generated from the build's settings
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

template <std::size_t N>
std::vector<std::string> strings(const std::array<std::string_view, N>& words) {
    return {words.begin(), words.end()};
}

}  // namespace

PackageCommands built_package_commands() {
    return {strings(kPackageInstallCommand), strings(kPackageElevateCommand),
            {std::string(kInstallStepProgram), "--install-update"}, std::string(kInstallWorkFolder),
            strings(kInstallKeptEnvironment)};
}

std::expected<void, std::string> install_debian_update(std::span<const std::uint8_t> package,
                                                       std::string_view signature) {
    return install_debian_package(package, signature, built_package_commands(), ::geteuid() == 0);
}

std::expected<std::vector<std::uint8_t>, std::string> read_standard_input(std::size_t max_bytes) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(std::string("cannot read the update package: ") + std::strerror(errno));
        if (n == 0) return bytes;
        if (static_cast<std::size_t>(n) > max_bytes - bytes.size()) {
            return std::unexpected("the update package is larger than " + std::to_string(max_bytes) + " bytes");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

}  // namespace tallymere::platform
