#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRE][+BUILD]) and their order:
// the three numbers, then the pre-release (a version without one is
// greater), then the build metadata.
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tallymere::updater {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;  // dot-separated identifiers, without the "-"
    std::string build;        // dot-separated identifiers, without the "+"

    // Normal notation, without a leading "v".
    std::string text() const;

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

inline constexpr std::size_t kMaxVersionLength = 256;

// Strict: no leading "v", no leading zeros in numbers, numbers within 64 bits,
// at most kMaxVersionLength characters. The error names the text and what
// is wrong with it.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace tallymere::updater
