#pragma once
// What kind of installer package a downloaded update is, from its first bytes.
#include <cstdint>
#include <span>
#include <string_view>

namespace tallymere::platform {

enum class PackageKind {
    Unknown,
    Debian,             // an ar archive whose first member is "debian-binary", format 2.x
    WindowsExecutable,  // "MZ": an executable installer
    WindowsInstaller,   // a compound file: a Windows Installer package
};

PackageKind detect_package_kind(std::span<const std::uint8_t> package);

// How an error text names the kind ("a Debian package", "a Windows executable installer"...).
std::string_view describe_package_kind(PackageKind kind);

}  // namespace tallymere::platform
