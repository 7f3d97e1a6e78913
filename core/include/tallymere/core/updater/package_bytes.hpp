#pragma once
// A downloaded update package: the body as it arrived, held once and shared
// by every copy (the pending update, the install's copy), never changed.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

namespace tallymere::updater {

class PackageBytes {
public:
    PackageBytes() = default;
    explicit PackageBytes(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    PackageBytes(std::initializer_list<std::uint8_t> bytes) : PackageBytes(std::string(bytes.begin(), bytes.end())) {}

    std::span<const std::uint8_t> bytes() const {
        if (!bytes_) return {};
        return {reinterpret_cast<const std::uint8_t*>(bytes_->data()), bytes_->size()};
    }
    std::size_t size() const { return bytes_ ? bytes_->size() : 0; }

    friend bool operator==(const PackageBytes& a, std::span<const std::uint8_t> b) {
        const auto x = a.bytes();
        return std::equal(x.begin(), x.end(), b.begin(), b.end());
    }
    friend bool operator==(const PackageBytes& a, const PackageBytes& b) { return a == b.bytes(); }

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace tallymere::updater
