#include "tallymere/core/updater/target_keys.hpp"

namespace tallymere::updater {
namespace {

#if defined(_WIN32)
constexpr std::string_view kOs = "windows";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#else
constexpr std::string_view kOs = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::string_view kArch = "i686";
#else
constexpr std::string_view kArch = "unknown";
#endif

}  // namespace

std::vector<std::string> target_keys(std::string_view os, std::string_view arch, std::string_view installer_kind) {
    const std::string plain = std::string(os) + "-" + std::string(arch);
    if (installer_kind.empty()) return {plain};
    return {plain + "-" + std::string(installer_kind), plain};
}

std::vector<std::string> running_target_keys() { return target_keys(kOs, kArch, TALLYMERE_INSTALLER_KIND); }

std::string bracketed_key_list(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + keys[i] + "\"";
    }
    return out + "]";
}

}  // namespace tallymere::updater
