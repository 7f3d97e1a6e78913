#pragma once
// An exclusive claim on a file that the operating system drops when the
// holding process ends, however it ends. What the file holds never decides
// whether the claim is free, so no leftover of a killed copy can block the
// next one. POSIX: an advisory lock (flock) on the file. Windows: the file
// opened for writing without sharing write access.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallymere::platform {

class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // One attempt, without waiting; creates the file (not its folder) when
    // missing. On Failed, `error` says why.
    State try_acquire(const std::filesystem::path& file, std::string* error = nullptr);

    // Holder only: replaces what the file holds, for others to read with
    // read_instance_lock. False when not held or the write failed.
    bool publish(std::string_view text);

    // Frees the claim; the file stays (removing it would let two copies lock
    // two different files of the same name).
    void release();
    bool held() const;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// What a lock file holds, whether someone holds it or not. Absent when it
// cannot be read.
std::optional<std::string> read_instance_lock(const std::filesystem::path& file);

}  // namespace tallymere::platform
