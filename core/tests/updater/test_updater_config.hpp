#pragma once
// An updater configuration for the HTTPS stand-ins on 127.0.0.1.
#include <chrono>
#include <string>

#include "support/test_pki.hpp"
#include "tallymere/core/updater/updater.hpp"

namespace tallymere::updater::test {

inline UpdaterConfig test_config(const std::string& endpoint, const std::string& pubkey) {
    UpdaterConfig config;
    config.endpoints = {endpoint};
    config.pubkey = pubkey;
    config.current_version = "1.1.1";
    config.target_keys = {"linux-x86_64-deb", "linux-x86_64"};
    config.extra_ca_file = tallymere::test::test_pki().ca_cert.string();
    config.stall_limit = std::chrono::seconds(1);
    return config;
}

inline Updater make_updater(const UpdaterConfig& config) {
    auto updater = Updater::create(config);
    if (!updater) throw std::runtime_error(updater.error());
    return std::move(*updater);
}

}  // namespace tallymere::updater::test
