#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

std::atomic<unsigned> temporary_counter{0};

bool write_all(HANDLE file, std::string_view contents) {
    while (!contents.empty()) {
        const DWORD chunk = contents.size() > 0x40000000u ? 0x40000000u
                                                          : static_cast<DWORD>(contents.size());
        DWORD written = 0;
        if (!::WriteFile(file, contents.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        contents.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
    if (file.empty() || !file.has_filename()) return false;
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;

    std::filesystem::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / (file.filename().wstring() + L".tmp-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(temporary_counter++));
        handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool written = write_all(handle, contents) && ::FlushFileBuffers(handle);
    const bool closed = ::CloseHandle(handle);
    if (!written || !closed ||
        !::MoveFileExW(temporary.c_str(), file.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tallymere::platform
