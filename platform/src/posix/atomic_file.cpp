#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

namespace {

constexpr std::string_view temporary_suffix = ".tmp-";
constexpr std::size_t temporary_random = 6;  // mkostemp's XXXXXX

bool write_all(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The rename itself is only durable once the folder's entry is on disk.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int lock_file(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A fresh temporary file beside `file`, locked for as long as it stays open.
// A cleaner may have taken and removed it between its creation and our lock:
// then it is no longer linked and another is made.
int create_locked_temporary(const std::filesystem::path& file, std::string& name) {
    const std::string pattern =
        (folder_of(file) / (file.filename().string() + std::string(temporary_suffix) + "XXXXXX")).string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = pattern;
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        // Where the file system has no locks, no cleaner can lock it either.
        if (lock_file(fd, LOCK_EX) != 0) return fd;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        ::close(fd);
    }
    return -1;
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + temporary_random || !name.starts_with(prefix)) return false;
    for (const char c : name.substr(prefix.size())) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& file, std::string_view contents) {
    if (file.empty() || !file.has_filename()) return std::unexpected("cannot write " + file.string() + ": no file name");
    const auto folder = folder_of(file);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected("cannot make the folder " + folder.string() + ": " + error.message());
    const auto failed = [&file](int cause) {
        return std::unexpected("cannot write " + file.string() + ": " + std::strerror(cause));
    };

    std::string temporary;
    const int fd = create_locked_temporary(file, temporary);
    if (fd < 0) return failed(errno);
    // Renamed while still open and locked, so no cleaner ever takes it.
    const bool written = write_all(fd, contents) && ::fsync(fd) == 0;
    const bool renamed = written && ::rename(temporary.c_str(), file.c_str()) == 0;
    const int cause = errno;
    if (!renamed) ::unlink(temporary.c_str());
    ::close(fd);  // after a successful fsync a failed close loses nothing
    if (!renamed) return failed(cause);
    sync_folder(folder);
    return {};
}

void remove_stale_temporaries(const std::filesystem::path& file) {
    if (file.empty() || !file.has_filename()) return;
    const std::string prefix = file.filename().string() + std::string(temporary_suffix);
    const int folder = ::open(folder_of(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!is_temporary_name(name, prefix)) continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Ours: a plain file of this user that no live writer has locked,
        // still the one under that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
            lock_file(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            ::unlinkat(folder, name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(listing);  // closes `folder` too
}

}  // namespace tallymere::platform
