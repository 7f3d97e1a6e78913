#pragma once
// A file that only this user can read or change, in a folder of its own made
// below the temporary folder; both go when the object goes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tallymere::platform {

class PrivateTempFile {
public:
    // Makes a fresh folder (mode 0700) below `base` (empty: $TMPDIR, else
    // /tmp) and writes `contents` to `name` inside it, created exclusively,
    // mode 0600, without following a symbolic link. An error text when any
    // step fails.
    static std::expected<PrivateTempFile, std::string> write(std::string_view name,
                                                             std::span<const std::uint8_t> contents,
                                                             const std::filesystem::path& base = {});

    PrivateTempFile(PrivateTempFile&& other) noexcept;
    PrivateTempFile& operator=(PrivateTempFile&&) = delete;
    PrivateTempFile(const PrivateTempFile&) = delete;
    PrivateTempFile& operator=(const PrivateTempFile&) = delete;
    ~PrivateTempFile();

    const std::filesystem::path& path() const { return file_; }

private:
    PrivateTempFile(std::filesystem::path folder, std::filesystem::path file)
        : folder_(std::move(folder)), file_(std::move(file)) {}

    std::filesystem::path folder_;
    std::filesystem::path file_;
};

}  // namespace tallymere::platform
