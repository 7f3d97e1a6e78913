#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

#include "tallymere/platform/platform.hpp"
#include "wide_text.hpp"

namespace tallymere::platform {

namespace {

constexpr std::wstring_view temporary_suffix = L".tmp-";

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

std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(L".");
}

// "<name>.tmp-<process id>-<counter>", as write_file_atomically names them.
bool is_temporary_name(std::wstring_view name, std::wstring_view prefix) {
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const auto dash = name.find(L'-');
    if (dash == std::wstring_view::npos || dash == 0 || dash + 1 == name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i != dash && (name[i] < L'0' || name[i] > L'9')) return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
    const std::string name = windows::to_utf8(file.wstring()).value_or("?");
    if (file.empty() || !file.has_filename()) return std::unexpected("cannot write " + name + ": no file name");
    const auto folder = folder_of(file);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected("cannot make the folder " + windows::to_utf8(folder.wstring()).value_or("?") + ": " +
                               error.message());
    }
    const auto failed = [&name](DWORD cause) {
        return std::unexpected("cannot write " + name + ": " + windows::system_error_text(cause));
    };

    // Shared for deletion only, so that the rename below works while it is
    // open and a cleaner, which asks for the file alone, cannot take it.
    std::filesystem::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder / (file.filename().wstring() + std::wstring(temporary_suffix) +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(temporary_counter++));
        handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return failed(::GetLastError());
    }
    if (handle == INVALID_HANDLE_VALUE) return failed(ERROR_FILE_EXISTS);
    const bool written = write_all(handle, contents) && ::FlushFileBuffers(handle);
    const bool renamed = written && ::MoveFileExW(temporary.c_str(), file.c_str(),
                                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    const DWORD cause = ::GetLastError();
    ::CloseHandle(handle);
    if (!renamed) {
        ::DeleteFileW(temporary.c_str());
        return failed(cause);
    }
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& file) {
    if (file.empty() || !file.has_filename()) return;
    const auto folder = folder_of(file);
    const std::wstring prefix = file.filename().wstring() + std::wstring(temporary_suffix);
    const std::wstring pattern = (folder / (prefix + L"*")).wstring();
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!is_temporary_name(found.cFileName, prefix)) continue;
        // Opens only when no writer holds it; deleted when closed.
        const auto path = folder / found.cFileName;
        HANDLE stale = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (stale != INVALID_HANDLE_VALUE) ::CloseHandle(stale);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace tallymere::platform
