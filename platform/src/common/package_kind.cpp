#include "common/package_kind.hpp"

#include "tallymere/platform/platform.hpp"

#include <algorithm>
#include <array>

namespace tallymere::platform {

namespace {

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, const std::array<std::uint8_t, N>& prefix) {
    return bytes.size() >= at + N && std::equal(prefix.begin(), prefix.end(), bytes.begin() + at);
}

constexpr std::array<std::uint8_t, 8> ar_magic{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
// An ar member header starts with its name padded with spaces to 16 bytes;
// dpkg-deb writes "debian-binary" either bare or with the GNU "/" ending.
constexpr std::array<std::uint8_t, 13> debian_binary{'d', 'e', 'b', 'i', 'a', 'n', '-', 'b', 'i', 'n', 'a', 'r', 'y'};
constexpr std::array<std::uint8_t, 2> mz{'M', 'Z'};
constexpr std::array<std::uint8_t, 8> compound_file{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool is_debian(std::span<const std::uint8_t> bytes) {
    if (!starts_with(bytes, 0, ar_magic) || !starts_with(bytes, ar_magic.size(), debian_binary)) return false;
    constexpr std::size_t name_end = ar_magic.size() + 16;
    if (bytes.size() < name_end) return false;
    std::size_t i = ar_magic.size() + debian_binary.size();
    if (bytes[i] == '/') ++i;
    if (!std::all_of(bytes.begin() + i, bytes.begin() + name_end, [](std::uint8_t b) { return b == ' '; })) {
        return false;
    }
    // The member's header ends with "`\n" at its 60th byte; its contents,
    // the format version, are "2.0\n" (dpkg reads any "2.").
    constexpr std::size_t header_end = ar_magic.size() + 60;
    return bytes.size() >= header_end + 2 && bytes[header_end - 2] == '`' && bytes[header_end - 1] == '\n' &&
           bytes[header_end] == '2' && bytes[header_end + 1] == '.';
}

}  // namespace

PackageKind detect_package_kind(std::span<const std::uint8_t> package) {
    if (is_debian(package)) return PackageKind::Debian;
    if (starts_with(package, 0, mz)) return PackageKind::WindowsExecutable;
    if (starts_with(package, 0, compound_file)) return PackageKind::WindowsInstaller;
    return PackageKind::Unknown;
}

std::string_view describe_package_kind(PackageKind kind) {
    switch (kind) {
        case PackageKind::Debian: return "a Debian package";
        case PackageKind::WindowsExecutable: return "a Windows executable installer";
        case PackageKind::WindowsInstaller: return "a Windows Installer package";
        case PackageKind::Unknown: break;
    }
    return "no known installer package";
}

std::expected<void, std::string> check_update_package_kind(std::span<const std::uint8_t> package) {
    const PackageKind kind = detect_package_kind(package);
#ifdef _WIN32
    if (kind == PackageKind::WindowsExecutable || kind == PackageKind::WindowsInstaller) return {};
    const std::string_view wanted = "an installer package for Windows";
#else
    if (kind == PackageKind::Debian) return {};
    const std::string_view wanted = "a Debian package";
#endif
    std::string text = "the update package is not " + std::string(wanted);
    if (kind != PackageKind::Unknown) text += " but " + std::string(describe_package_kind(kind));
    return std::unexpected(text);
}

}  // namespace tallymere::platform
