// The program's install step with a test's key and commands, taken from its
// environment: TALLYMERE_PROBE_PUBKEY (base64 of the public key file),
// TALLYMERE_PROBE_TOOL (the package tool) and TALLYMERE_PROBE_WORK (the folder
// for its private copy).
#include <cstdlib>

#include "tallymere/core/updater/install_step.hpp"

int main(int argc, char** argv) {
    const auto value = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::string(v) : std::string();
    };
    tallymere::platform::PackageCommands commands;
    commands.install = {value("TALLYMERE_PROBE_TOOL")};
    commands.work_folder = value("TALLYMERE_PROBE_WORK");
    return tallymere::updater::run_install_step(argc, argv, value("TALLYMERE_PROBE_PUBKEY"), commands);
}
