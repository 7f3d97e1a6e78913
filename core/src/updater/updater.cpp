#include "tallymere/core/updater/updater.hpp"

#include "tallymere/core/http.hpp"
#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/updater/feed_manifest.hpp"
#include "tallymere/core/updater/target_keys.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::updater {
namespace {

using Error = std::unexpected<std::string>;

// A feed or package host behind a download service or a CDN answers with a
// redirect or two; HTTPS only, as for the first request.
constexpr int kUpdateRedirects = 5;

}  // namespace

std::vector<std::string> UpdaterConfig::running_target_keys_default() { return running_target_keys(); }

std::string UpdaterConfig::built_extra_ca_file() { return TALLYMERE_EXTRA_CA_FILE; }

std::expected<Updater, std::string> Updater::create(UpdaterConfig config) {
    if (config.endpoints.empty()) return Error("no update feed address is configured");
    for (const auto& endpoint : config.endpoints) {
        if (!endpoint.starts_with("https://")) return Error("the update feed address is not HTTPS: " + endpoint);
    }
    auto key = read_minisign_public_key(config.pubkey);
    if (!key) return Error(key.error());
    auto current = parse_semantic_version(config.current_version);
    if (!current) return Error(current.error());

    Updater updater;
    updater.key_ = *key;
    updater.current_ = std::move(*current);
    updater.user_agent_ = "tallymere-updater/" + config.current_version;
    updater.config_ = std::move(config);
    return updater;
}

std::expected<std::optional<UpdateDescriptor>, std::string> Updater::check() const {
    std::string failure;
    for (const auto& endpoint : config_.endpoints) {
        HttpRequest request;
        request.url = endpoint;
        request.headers = {{"Accept", "application/json"}, {"User-Agent", user_agent_}};
        request.timeout = std::chrono::milliseconds(0);
        request.stall_limit = config_.stall_limit;
        request.max_body_bytes = config_.max_manifest_bytes;
        request.keep_success_body = true;
        request.https_only = true;
        request.max_redirects = kUpdateRedirects;
        request.extra_ca_file = config_.extra_ca_file;
        auto response = http_get(request);
        if (!response) {
            failure = response.error();
            continue;
        }
        if (response->status == 204) return std::nullopt;
        if (response->status < 200 || response->status > 299) {
            failure = "Could not fetch a valid release JSON from the remote";
            continue;
        }

        auto manifest = read_feed_manifest(response->body);
        if (!manifest) return Error(manifest.error());
        auto entry = find_package_entry(*manifest, config_.target_keys);
        if (!entry) return Error(entry.error());
        if (!(manifest->version > current_)) return std::nullopt;

        UpdateDescriptor release;
        release.version = manifest->version.text();
        release.notes = manifest->notes;
        if (manifest->platforms) {
            for (const auto& key : config_.target_keys) {
                if (manifest->platforms->contains(key)) {
                    release.target = key;
                    break;
                }
            }
        }
        release.download_url = entry->url;
        release.signature = entry->signature;
        // The reader accepted the body, so this parse succeeds.
        release.raw_json = json_io::parse_json(response->body).value_or(nlohmann::json());
        return release;
    }
    return Error(failure);
}

std::expected<PackageBytes, std::string> Updater::download(const UpdateDescriptor& release,
                                                           const PieceCallback& on_piece,
                                                           const std::function<void()>& on_finished) const {
    HttpRequest request;
    request.url = release.download_url;
    request.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent_}};
    request.timeout = std::chrono::milliseconds(0);  // a large package may take long
    request.stall_limit = config_.stall_limit;
    request.max_body_bytes = config_.max_package_bytes;
    request.keep_success_body = true;
    request.https_only = true;
    request.max_redirects = kUpdateRedirects;
    request.extra_ca_file = config_.extra_ca_file;
    request.on_body_piece = on_piece;
    auto response = http_get(request);
    if (!response) return Error(response.error());
    if (response->status < 200 || response->status > 299) {
        return Error("`Download request failed with status: " + std::to_string(response->status) + " " +
                     response->reason + "`");
    }
    if (on_finished) on_finished();

    // Nothing of the package leaves this function before it has verified.
    // The body is moved, not copied: it is held once from here on.
    PackageBytes package(std::move(response->body));
    auto verified = verify_minisign(key_, release.signature, package.bytes());
    if (!verified) return Error(verified.error());
    // The version offered must be the one that was signed: a feed could
    // otherwise relabel an old signed package as a new version.
    auto signed_text = signed_version(*verified);
    if (!signed_text) return Error(signed_text.error());
    std::string_view bare = *signed_text;
    while (bare.starts_with('v')) bare.remove_prefix(1);
    const auto signed_semver = parse_semantic_version(bare);
    if (!signed_semver || signed_semver->text() != release.version) {
        return Error("the update package was signed for version " + *signed_text + ", not for the offered version " +
                     release.version);
    }
    if (auto kind = platform::check_update_package_kind(package.bytes()); !kind) return Error(kind.error());
    return package;
}

std::expected<void, std::string> Updater::install(const UpdateDescriptor& release,
                                                  std::span<const std::uint8_t> package,
                                                  const std::vector<std::string>& program_args) const {
    if (auto verified = verify_minisign(key_, release.signature, package); !verified) return Error(verified.error());
#ifdef _WIN32
    return platform::install_update_package(package, program_args);
#else
    // The program's arguments are not the package tool's business: the
    // restart that follows passes them on.
    (void)program_args;
    return platform::install_debian_update(package, release.signature);
#endif
}

}  // namespace tallymere::updater
