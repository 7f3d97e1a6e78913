#include <windows.h>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& file, std::size_t limit) {
    // Shared for writing and deletion: a writer replacing the file is never
    // held up by our read. Without FILE_FLAG_BACKUP_SEMANTICS a folder does
    // not open at all.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::unexpected(ReadFailure::Missing);
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return std::unexpected(ReadFailure::NotAFile);
        }
        return std::unexpected(ReadFailure::Unreadable);
    }
    const auto fail = [handle](ReadFailure why) {
        ::CloseHandle(handle);
        return std::unexpected(why);
    };
    // A pipe or a device (NUL, CON, a serial port) is no file on disk.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return fail(ReadFailure::NotAFile);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) return fail(ReadFailure::Unreadable);
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        return fail(ReadFailure::TooLarge);
    }

    std::string text;
    text.resize(static_cast<std::size_t>(size.QuadPart) + 1);  // one more shows a file that grew
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > limit) return fail(ReadFailure::TooLarge);
            text.resize(limit + 1);
        }
        const std::size_t left = text.size() - got;
        const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD read = 0;
        if (!::ReadFile(handle, text.data() + got, want, &read, nullptr)) return fail(ReadFailure::Unreadable);
        if (read == 0) break;
        got += read;
    }
    ::CloseHandle(handle);
    if (got > limit) return std::unexpected(ReadFailure::TooLarge);
    text.resize(got);
    return text;
}

}  // namespace tallymere::platform
