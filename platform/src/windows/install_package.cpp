#include <windows.h>

#include <optional>
#include <vector>

#include "installer_launch.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

std::optional<std::filesystem::path> temp_folder() {
    std::vector<wchar_t> buffer(MAX_PATH + 2);
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return std::nullopt;
    return std::filesystem::path(buffer.data());
}

std::filesystem::path system_folder() {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::filesystem::path(L"C:\\Windows\\System32")
                                            : std::filesystem::path(buffer);
}

}  // namespace

std::expected<void, std::string> install_update_package(std::span<const std::uint8_t> package,
                                                        const std::vector<std::string>& program_args) {
    const auto temp = temp_folder();
    if (!temp) return std::unexpected(std::string("cannot find the temporary folder"));
    auto started = windows::start_installer(package, program_args, *temp, system_folder());
    if (!started) return std::unexpected(started.error());
    // The installer replaces the program's files and starts it again, so the
    // program makes way for it, whether or not the shell could start it.
    ::ExitProcess(0);
}

}  // namespace tallymere::platform
