#include "tallymere/platform/instance_lock.hpp"

#include <windows.h>

#include <utility>

#include "wide_text.hpp"

namespace tallymere::platform {

namespace {

constexpr DWORD max_contents = 64 * 1024;

std::string error_text(const std::filesystem::path& file, const char* what) {
    const DWORD code = ::GetLastError();
    return std::string(what) + " " + windows::to_utf8(file.wstring()).value_or("the lock file") + ": error " +
           std::to_string(code);
}

}  // namespace

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

InstanceLock::State InstanceLock::try_acquire(const std::filesystem::path& file, std::string* error) {
    release();
    // Write access is shared with no one, so a second holder's open fails;
    // readers may still look at what the holder published. The handle is not
    // inheritable and goes when the process does.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD cause = ::GetLastError();
        if (cause == ERROR_SHARING_VIOLATION || cause == ERROR_LOCK_VIOLATION) return State::HeldElsewhere;
        if (error) *error = error_text(file, "cannot open");
        return State::Failed;
    }
    handle_ = handle;
    return State::Acquired;
}

bool InstanceLock::publish(std::string_view text) {
    if (!handle_) return false;
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle_)) return false;
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = text.size() > 1u << 20 ? 1u << 20 : static_cast<DWORD>(text.size());
        if (!::WriteFile(handle_, text.data(), chunk, &written, nullptr) || written == 0) return false;
        text.remove_prefix(written);
    }
    return ::FlushFileBuffers(handle_) != 0;
}

void InstanceLock::release() {
    if (!handle_) return;
    ::CloseHandle(handle_);
    handle_ = nullptr;
}

bool InstanceLock::held() const { return handle_ != nullptr; }

std::optional<std::string> read_instance_lock(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[4096];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (text.size() + got > max_contents) {
            ok = false;
            break;
        }
        text.append(buffer, got);
    }
    ::CloseHandle(handle);
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace tallymere::platform
