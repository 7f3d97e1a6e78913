#pragma once
// The updater service: asks the update feed for a newer release, downloads
// its package, verifies the package's minisign signature and installs it.
// One Updater per use; every request verifies certificates, speaks HTTPS
// only and gives up on a transfer that stalls.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tallymere/core/updater/minisign.hpp"
#include "tallymere/core/updater/package_bytes.hpp"
#include "tallymere/core/updater/semantic_version.hpp"

namespace tallymere::updater {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // HTTPS addresses of the feed's manifest, tried in order
    std::string pubkey;                  // base64 of a minisign public key file
    std::string current_version;         // the running version, "1.1.1"
    std::vector<std::string> target_keys = running_target_keys_default();
    std::string extra_ca_file = built_extra_ca_file();  // test builds only
    std::chrono::milliseconds stall_limit{60'000};      // no whole-request limit
    std::size_t max_manifest_bytes = 1024 * 1024;
    std::size_t max_package_bytes = std::size_t{512} * 1024 * 1024;

    static std::vector<std::string> running_target_keys_default();
    // The build's extra trusted CA file (TALLYMERE_EXTRA_CA_FILE); empty in
    // the shipped program.
    static std::string built_extra_ca_file();
};

// A newer release found on the feed. The update flow reads `version` and
// `notes`; the rest is for download and install.
struct UpdateDescriptor {
    std::string version;                 // normal notation, without a leading "v"
    std::optional<std::string> notes{};  // as the feed wrote them
    std::string target{};                // the target key whose entry is used; empty for the flat form
    std::string download_url{};
    std::string signature{};             // base64 of the minisign signature file
    nlohmann::json raw_json{};           // the manifest as the feed sent it
};

class Updater {
public:
    // Refuses a configuration without an HTTPS feed address, with a public
    // key that is not a minisign key, or with a running version that is not
    // a semantic version.
    static std::expected<Updater, std::string> create(UpdaterConfig config);

    // No update (204, or a version not newer than the running one), the
    // descriptor of a newer release, or an error text.
    std::expected<std::optional<UpdateDescriptor>, std::string> check() const;

    // The package bytes, returned only once their signature has verified,
    // the signature names the release's version and the package is of the
    // kind this system installs. `on_piece` gets the length of each piece as
    // it arrives; `on_finished` runs once when the byte stream has ended,
    // before the checks.
    using PieceCallback = std::function<void(std::size_t)>;
    std::expected<PackageBytes, std::string> download(const UpdateDescriptor& release, const PieceCallback& on_piece,
                                                      const std::function<void()>& on_finished) const;

    // Verifies the package against the release's signature once more, then
    // hands it to the platform's installer (which on Windows ends the
    // process; elsewhere the program's install step checks it again as
    // root). `program_args` are passed on to the installer where it takes
    // them.
    std::expected<void, std::string> install(const UpdateDescriptor& release, std::span<const std::uint8_t> package,
                                             const std::vector<std::string>& program_args) const;

    const std::string& user_agent() const { return user_agent_; }

private:
    Updater() = default;

    UpdaterConfig config_;
    MinisignPublicKey key_;
    SemanticVersion current_;
    std::string user_agent_;
};

}  // namespace tallymere::updater
