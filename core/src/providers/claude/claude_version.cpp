#include <cstdint>
#include <string_view>

#include "http/utf8.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere {

namespace {

// Sent when no installed client tells its version.
constexpr const char* kFallbackVersion = "2.1.197";

// A client that never ends must not hold up the refresh for ever.
constexpr std::chrono::seconds kProbeLimit{10};
// A version line is a few dozen bytes; a client that prints without end is
// ended here rather than filling our memory until the time limit.
constexpr std::size_t kProbeOutputLimit = 64 * 1024;

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes one code point of valid UTF-8 at `i` and moves past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

// The first white-space separated word that starts with an ASCII digit.
std::optional<std::string> version_word(std::string_view text) {
    std::size_t i = 0;
    std::size_t word = std::string_view::npos;  // start of the current word
    while (i <= text.size()) {
        const std::size_t at = i;
        const bool space = i == text.size() || is_white_space(next_code_point(text, i));
        if (!space && word == std::string_view::npos) word = at;
        if (space && word != std::string_view::npos) {
            if (text[word] >= '0' && text[word] <= '9') return std::string(text.substr(word, at - word));
            word = std::string_view::npos;
        }
        if (at == text.size()) break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> detect_claude_version(bool via_cmd) {
#ifdef _WIN32
    const auto result = via_cmd ? platform::run_captured("cmd", {"/C", "claude", "--version"}, kProbeLimit,
                                                         kProbeOutputLimit)
                                : platform::run_captured("claude", {"--version"}, kProbeLimit, kProbeOutputLimit);
#else
    const auto result = via_cmd ? platform::run_captured("/bin/sh", {"-c", "claude --version"}, kProbeLimit,
                                                         kProbeOutputLimit)
                                : platform::run_captured("claude", {"--version"}, kProbeLimit, kProbeOutputLimit);
#endif
    if (!result || result->exit_code != 0) return std::nullopt;
    return version_word(utf8_lossy(result->standard_output));
}

std::string claude_code_version() {
    if (auto version = detect_claude_version(false)) return *version;
    if (auto version = detect_claude_version(true)) return *version;
    return kFallbackVersion;
}

}  // namespace tallymere
