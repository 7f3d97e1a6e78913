#include <windows.h>

#include "common/bounded_read.hpp"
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

    auto text = read_bounded(static_cast<std::size_t>(size.QuadPart), limit,
                             [handle](char* into, std::size_t room) -> std::optional<std::size_t> {
                                 const DWORD want = room > 0x40000000u ? 0x40000000u : static_cast<DWORD>(room);
                                 DWORD read = 0;
                                 if (!::ReadFile(handle, into, want, &read, nullptr)) return std::nullopt;
                                 return read;
                             });
    ::CloseHandle(handle);
    return text;
}

}  // namespace tallymere::platform
