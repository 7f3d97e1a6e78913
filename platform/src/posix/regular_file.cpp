#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& file, std::size_t limit) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(ReadFailure::Missing);
        if (errno == ENXIO) return std::unexpected(ReadFailure::NotAFile);  // a socket
        return std::unexpected(ReadFailure::Unreadable);
    }
    const auto fail = [fd](ReadFailure why) {
        ::close(fd);
        return std::unexpected(why);
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(ReadFailure::Unreadable);
    if (!S_ISREG(info.st_mode)) return fail(ReadFailure::NotAFile);
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return fail(ReadFailure::TooLarge);

    std::string text;
    text.resize(static_cast<std::size_t>(info.st_size) + 1);  // one more shows a file that grew
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > limit) return fail(ReadFailure::TooLarge);
            text.resize(limit + 1);
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(ReadFailure::Unreadable);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got > limit) return std::unexpected(ReadFailure::TooLarge);
    text.resize(got);
    return text;
}

}  // namespace tallymere::platform
