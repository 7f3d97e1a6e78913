#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/bounded_read.hpp"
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

    auto text = read_bounded(static_cast<std::size_t>(info.st_size), limit,
                             [fd](char* into, std::size_t room) -> std::optional<std::size_t> {
                                 for (;;) {
                                     const ssize_t n = ::read(fd, into, room);
                                     if (n >= 0) return static_cast<std::size_t>(n);
                                     if (errno != EINTR) return std::nullopt;
                                 }
                             });
    ::close(fd);
    return text;
}

}  // namespace tallymere::platform
