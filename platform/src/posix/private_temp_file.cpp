#include "posix/private_temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tallymere::platform {

namespace {

std::filesystem::path temporary_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::string failure(std::string_view what, const std::filesystem::path& where, int error) {
    return std::string(what) + " " + where.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

std::expected<PrivateTempFile, std::string> PrivateTempFile::write(std::string_view name,
                                                                   std::span<const std::uint8_t> contents,
                                                                   const std::filesystem::path& base) {
    const std::filesystem::path folder = base.empty() ? temporary_base() : base;
    // mkdtemp makes the folder itself (never an existing one or a link's
    // target) with mode 0700, so nobody else can put or swap anything in it.
    std::string pattern = (folder / "tallymere-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(failure("cannot create a temporary folder in", folder, errno));
    }
    PrivateTempFile made(pattern, std::filesystem::path(pattern) / name);

    const int fd = ::open(made.file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(failure("cannot create", made.file_, errno));
    const bool written = write_all(fd, contents);
    const int write_error = errno;
    if (::close(fd) != 0 && written) return std::unexpected(failure("cannot write", made.file_, errno));
    if (!written) return std::unexpected(failure("cannot write", made.file_, write_error));
    return made;
}

PrivateTempFile::PrivateTempFile(PrivateTempFile&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)) {
    other.folder_.clear();
    other.file_.clear();
}

PrivateTempFile::~PrivateTempFile() {
    if (!file_.empty()) ::unlink(file_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

}  // namespace tallymere::platform
