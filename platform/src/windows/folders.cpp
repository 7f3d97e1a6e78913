#include <windows.h>

#include <vector>

#include "tallymere/platform/platform.hpp"
#include "wide_text.hpp"

namespace tallymere::platform {

namespace {

std::filesystem::path folder_from_environment(const wchar_t* name) {
    auto value = windows::environment_value(name);
    if (!value || !windows::is_valid_utf16(*value)) return {};
    return std::filesystem::path(*value);
}

}  // namespace

std::filesystem::path profile_folder() {
    return folder_from_environment(L"USERPROFILE");
}

std::filesystem::path app_data_folder() {
    const auto base = folder_from_environment(L"APPDATA");
    if (base.empty()) return {};
    return base / L"com.pelmoth.tallymere";
}

std::filesystem::path current_executable() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A full buffer means the path was cut short.
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tallymere::platform
