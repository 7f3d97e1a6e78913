#pragma once
// The keys under which a feed's "platforms" object holds this build's
// package: "OS-ARCH-KIND" first when the build has an installer kind, then
// "OS-ARCH".
#include <string>
#include <string_view>
#include <vector>

namespace tallymere::updater {

std::vector<std::string> target_keys(std::string_view os, std::string_view arch, std::string_view installer_kind);

// This build's keys: its operating system ("linux", "windows"), processor
// ("x86_64", "aarch64") and the installer kind stamped in when it was
// configured (TALLYMERE_INSTALLER_KIND).
std::vector<std::string> running_target_keys();

// The keys as the feed errors name them: ["a", "b"].
std::string bracketed_key_list(const std::vector<std::string>& keys);

}  // namespace tallymere::updater
