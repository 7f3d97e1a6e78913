#pragma once
// Glob patterns for window labels and opener addresses: '*' matches any run
// of characters, '?' one character, '\' escapes the next one.
#include <expected>
#include <string>
#include <string_view>

namespace tallymere::context {

class Glob {
public:
    // Fails on a trailing escape.
    static std::expected<Glob, std::string> parse(std::string_view pattern);

    bool matches(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    explicit Glob(std::string pattern) : pattern_(std::move(pattern)) {}
    std::string pattern_;
};

}  // namespace tallymere::context
