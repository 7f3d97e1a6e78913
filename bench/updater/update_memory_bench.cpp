// Peak memory of one update: the download of a signed package from a local
// HTTPS feed host, holding it as the pending update, and the install step
// (the copy apply_update takes and the hand-over to the package tool, here
// a stand-in that reads the package and exits). The goal: each phase peaks
// near the baseline plus one package.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <httplib.h>

#include "support/minisign_keys.hpp"
#include "support/test_pki.hpp"
#include "tallymere/app/shared_state.hpp"
#include "tallymere/core/updater/updater.hpp"
#include "tallymere/platform/platform.hpp"
#include "tallymere/testing/temporary_folder.hpp"

namespace {

namespace fs = std::filesystem;
using tallymere::test::TemporaryFolder;

constexpr double kMiB = 1024.0 * 1024.0;

// VmRSS or VmHWM of this process, in bytes.
double status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field)) return std::atof(line.c_str() + std::string(field).size() + 1) * 1024.0;
    }
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a package of `mib` MiB that starts like a Debian package, without
// holding it in memory.
void write_package(const fs::path& file, std::size_t mib) {
    std::ofstream out(file, std::ios::binary);
    out << "!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n";
    std::string chunk(1024 * 1024, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (std::size_t i = 0; i < mib; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// Serves `file` at /pkg from a child process, so that the server's memory
// is not this process's. Returns the child and its port.
std::pair<pid_t, int> serve(const fs::path& file) {
    const auto& pki = tallymere::test::test_pki();  // one CA for both sides
    int ports[2];
    if (::pipe(ports) != 0) std::exit(2);
    const pid_t child = ::fork();
    if (child == 0) {
        httplib::SSLServer server(pki.server_cert.c_str(), pki.server_key.c_str());
        const std::size_t size = fs::file_size(file);
        server.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
            auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
            res.set_content_provider(size, "application/octet-stream",
                                     [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         std::string piece(std::min<std::size_t>(length, 256 * 1024), '\0');
                                         in->seekg(static_cast<std::streamoff>(offset));
                                         in->read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                         sink.write(piece.data(), static_cast<std::size_t>(in->gcount()));
                                         return true;
                                     });
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        (void)!::write(ports[1], &port, sizeof port);
        server.listen_after_bind();
        std::_Exit(0);
    }
    int port = 0;
    if (::read(ports[0], &port, sizeof port) != sizeof port) std::exit(2);
    return {child, port};
}

void report(const char* phase, double baseline, double peak, double package) {
    std::printf("%-10s peak %8.1f MiB = baseline %7.1f MiB + %5.2f x package\n", phase, peak / kMiB, baseline / kMiB,
                (peak - baseline) / package);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    TemporaryFolder dir;
    const fs::path package_file = dir.path() / "tallymere_1.2.0_amd64.deb";
    write_package(package_file, mib);
    const double package = static_cast<double>(fs::file_size(package_file));
    auto keygen = tallymere::platform::run_captured(
        "minisign", {"-G", "-W", "-p", (dir.path() / "key.pub").string(), "-s", (dir.path() / "key.sec").string()},
        std::chrono::seconds(30));
    auto signed_ = tallymere::platform::run_captured(
        "minisign",
        {"-S", "-s", (dir.path() / "key.sec").string(), "-m", package_file.string(), "-t",
         "tallymere 1.2.0 tallymere_1.2.0_amd64.deb"},
        std::chrono::seconds(120));
    if (!keygen || keygen->exit_code != 0 || !signed_ || signed_->exit_code != 0) {
        std::fprintf(stderr, "minisign failed\n");
        return 2;
    }
    const auto [server, port] = serve(package_file);

    tallymere::updater::UpdaterConfig config;
    config.endpoints = {"https://127.0.0.1:1/latest.json"};
    config.pubkey = tallymere::test::base64(read_file(dir.path() / "key.pub"));
    config.current_version = "1.1.1";
    config.extra_ca_file = tallymere::test::test_pki().ca_cert.string();
    auto updater = tallymere::updater::Updater::create(config);
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().c_str());
        return 2;
    }
    tallymere::updater::UpdateDescriptor release;
    release.version = "1.2.0";
    release.download_url = "https://127.0.0.1:" + std::to_string(port) + "/pkg";
    release.signature = tallymere::test::base64(read_file(package_file.string() + ".minisig"));

    std::printf("package    %8.1f MiB\n", package / kMiB);
    reset_peak();
    const double baseline = status_bytes("VmRSS:");
    auto downloaded = updater->download(release, [](std::size_t) {}, [] {});
    if (!downloaded) {
        std::fprintf(stderr, "download failed: %s\n", downloaded.error().c_str());
        return 2;
    }
    report("download", baseline, status_bytes("VmHWM:"), package);
    std::optional<tallymere::app::PendingUpdate> slot;
    slot = tallymere::app::PendingUpdate{release, std::move(*downloaded)};
    std::printf("%-10s rss  %8.1f MiB = baseline %7.1f MiB + %5.2f x package\n", "held", status_bytes("VmRSS:") / kMiB,
                baseline / kMiB, (status_bytes("VmRSS:") - baseline) / package);

    reset_peak();
    {
        std::optional<tallymere::app::PendingUpdate> held = slot;  // as apply_update copies it
        // As root: no elevation. The stand-in install step reads the
        // package from its standard input and ends.
        tallymere::platform::PackageCommands commands;
        commands.install_step = {"/bin/sh", "-c", "cat >/dev/null", "install-step"};
        auto installed =
            tallymere::platform::install_debian_package(held->package.bytes(), release.signature, commands, true);
        if (!installed) std::fprintf(stderr, "install failed: %s\n", installed.error().c_str());
    }
    report("install", baseline, status_bytes("VmHWM:"), package);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
