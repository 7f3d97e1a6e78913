#include "tallymere/platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tallymere::platform {

namespace {

// What a lock file may reasonably hold; anything more is not ours.
constexpr std::size_t max_contents = 64 * 1024;

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::State InstanceLock::try_acquire(const std::filesystem::path& file, std::string* error) {
    release();
    // Close-on-exec: a child (the version probe, a restarted copy) must not
    // keep the claim alive after we end.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        if (error) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
        return State::Failed;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        const int cause = errno;
        if (cause == EINTR) continue;
        ::close(fd);
        if (cause == EWOULDBLOCK) return State::HeldElsewhere;
        if (error) *error = "cannot lock " + file.string() + ": " + std::strerror(cause);
        return State::Failed;
    }
    fd_ = fd;
    return State::Acquired;
}

bool InstanceLock::publish(std::string_view text) {
    if (fd_ < 0) return false;
    // Readers may see the file empty for a moment; they try again.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
    return write_all(fd_, text);
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);  // drops the lock
    fd_ = -1;
}

bool InstanceLock::held() const { return fd_ >= 0; }

std::optional<std::string> read_instance_lock(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > max_contents) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

}  // namespace tallymere::platform
