#pragma once
// The updater service as the update flow uses it. The program's own works
// on the update feed; tests put a scripted one in its place.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tallymere/core/updater/updater.hpp"

namespace tallymere::app {

using updater::UpdateDescriptor;

class UpdateService {
public:
    virtual ~UpdateService() = default;

    // No update, a newer release, or the service's error text.
    virtual std::expected<std::optional<UpdateDescriptor>, std::string> check() = 0;
    // The verified package; `on_finished` runs once the byte stream has
    // ended, before the signature check.
    virtual std::expected<updater::PackageBytes, std::string> download(const UpdateDescriptor& release,
                                                                      const std::function<void()>& on_finished) = 0;
    // On Windows a successful install ends the process.
    virtual std::expected<void, std::string> install(const UpdateDescriptor& release,
                                                     std::span<const std::uint8_t> package) = 0;
};

// What the built-in configuration gives the updater service.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string version;  // the running version
};

// The service on the configured feed; `program_args` go to the installer.
std::expected<std::shared_ptr<UpdateService>, std::string> feed_update_service(
    const UpdaterSettings& settings, std::vector<std::string> program_args);

}  // namespace tallymere::app
