#include "tallymere/core/updater/install_step.hpp"

#include <cstdio>
#include <string>

#include "tallymere/core/updater/minisign.hpp"
#include "tallymere/core/updater/updater.hpp"

namespace tallymere::updater {

bool is_install_step(int argc, char** argv) { return argc >= 2 && std::string_view(argv[1]) == kInstallStepOption; }

#ifndef _WIN32
namespace {

int fail(const std::string& reason, int status = 1) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    return status;
}

}  // namespace

int run_install_step(int argc, char** argv, std::string_view public_key, const platform::PackageCommands& commands) {
    if (argc != 3 || !is_install_step(argc, argv)) {
        return fail("the install step takes the package's signature and nothing else", 2);
    }
    const auto key = read_minisign_public_key(public_key);
    if (!key) return fail(key.error());
    // The same limit as the download's.
    auto package = platform::read_standard_input(UpdaterConfig{}.max_package_bytes);
    if (!package) return fail(package.error());
    // Checked here, by the side that installs: what the caller says it
    // verified does not count.
    if (auto verified = verify_minisign(*key, argv[2], *package); !verified) return fail(verified.error());
    if (auto installed = platform::run_package_tool(*package, commands); !installed) return fail(installed.error());
    return 0;
}
#endif

}  // namespace tallymere::updater
