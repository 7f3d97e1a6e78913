#include <windows.h>

#include <array>
#include <string>

#include "tallymere/platform/platform.hpp"
#include "wide_text.hpp"

namespace tallymere::platform {

namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* value_name = L"Tallymere";

// Explorer's StartupApproved flag: 12 bytes, the first 02 when the entry may
// start, 03 (any odd value) when the user turned it off.
constexpr std::array<BYTE, 12> approved_enabled = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

std::expected<void, std::string> delete_value(const wchar_t* key, const char* what) {
    const LSTATUS status = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value_name);
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
    return std::unexpected(std::string("cannot remove the ") + what + " value: " +
                           windows::system_error_text(static_cast<DWORD>(status)));
}

std::expected<void, std::string> set_value(const wchar_t* key, const char* what, DWORD type, const void* data,
                                           DWORD bytes) {
    const LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, key, value_name, type, data, bytes);
    if (status == ERROR_SUCCESS) return {};
    return std::unexpected(std::string("cannot write the ") + what + " value: " +
                           windows::system_error_text(static_cast<DWORD>(status)));
}

}  // namespace

std::expected<void, std::string> enable_autostart(const std::filesystem::path& executable) {
    const auto program = executable.empty() ? current_executable() : executable;
    const std::wstring path = program.wstring();
    if (path.empty()) return std::unexpected("the program's own path is not known");
    // Quoted so a path with spaces starts as one program; a quote cannot be part of it.
    if (path.find(L'"') != std::wstring::npos) return std::unexpected("the program's path holds a quote");
    const std::wstring command = L"\"" + path + L"\"";
    const auto command_bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    if (auto set = set_value(run_key, "Run", REG_SZ, command.c_str(), command_bytes); !set) return set;
    return set_value(approved_key, "StartupApproved", REG_BINARY, approved_enabled.data(),
                     static_cast<DWORD>(approved_enabled.size()));
}

std::expected<void, std::string> disable_autostart() {
    const auto run_removed = delete_value(run_key, "Run");
    const auto approved_removed = delete_value(approved_key, "StartupApproved");
    return run_removed ? approved_removed : run_removed;
}

bool is_autostart_enabled() {
    if (::RegGetValueW(HKEY_CURRENT_USER, run_key, value_name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::array<BYTE, 64> flag{};
    DWORD size = static_cast<DWORD>(flag.size());
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, approved_key, value_name,
                                          RRF_RT_REG_BINARY, nullptr, flag.data(), &size);
    if (status == ERROR_FILE_NOT_FOUND) return true;  // no companion: Explorer starts it
    if (status != ERROR_SUCCESS || size == 0) return false;
    return (flag[0] & 1) == 0;
}

}  // namespace tallymere::platform
