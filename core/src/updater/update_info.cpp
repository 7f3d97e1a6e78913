#include "tallymere/core/updater/update_info.hpp"

#include <cstdint>

#include "tallymere/core/json_writer.hpp"

namespace tallymere::updater {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `i` and its length; a byte that starts no
// well-formed sequence is returned alone (and is never white space).
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (cont & 0x3F);
    }
    return {c, n};
}

// Start of the code point that ends at `end` (exclusive).
std::size_t start_before(std::string_view s, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, n] = decode_at(text, begin);
        if (!is_white_space(c)) break;
        begin += n;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = start_before(text, end);
        const auto [c, n] = decode_at(text, start);
        if (start + n != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> trimmed_notes(const std::optional<std::string>& notes) {
    if (!notes) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*notes);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string write_update_info(const UpdateInfo& info) {
    std::string out;
    {
        json_io::ObjectWriter object(out);
        json_io::write_string(object.member("version"), info.version);
        if (info.notes) {
            json_io::write_string(object.member("notes"), *info.notes);
        } else {
            object.member("notes") += "null";
        }
    }
    return out;
}

}  // namespace tallymere::updater
