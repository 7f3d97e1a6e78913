#include <unistd.h>

#include "posix/debian_package_install.hpp"
#include "posix/package_commands.hpp"  // generated from the build's settings
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

std::expected<void, std::string> install_update_package(std::span<const std::uint8_t> package,
                                                        const std::vector<std::string>&) {
    // The program's arguments are not the package tool's business: the
    // restart that follows passes them on.
    const PackageCommands commands{
        {std::begin(kPackageInstallCommand), std::end(kPackageInstallCommand)},
        {std::begin(kPackageElevateCommand), std::end(kPackageElevateCommand)},
    };
    return install_debian_package(package, commands, ::geteuid() == 0);
}

}  // namespace tallymere::platform
