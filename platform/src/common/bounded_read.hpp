#pragma once
// The read loop of read_regular_file, shared by its POSIX and Windows forms.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {

// Reads a file whose size was `announced` (already checked against `limit`)
// to its end: `read_some(into, room)` reads at most `room` bytes and gives how
// many (0 at the end), or nothing on an error. Never more than `limit` + 1
// bytes are read, also from a file that grows meanwhile.
template <class ReadSome>
std::expected<std::string, ReadFailure> read_bounded(std::size_t announced, std::size_t limit, ReadSome read_some) {
    std::string text;
    text.resize(announced + 1);  // one more shows a file that grew
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > limit) return std::unexpected(ReadFailure::TooLarge);
            text.resize(limit + 1);
        }
        const std::optional<std::size_t> n = read_some(text.data() + got, text.size() - got);
        if (!n) return std::unexpected(ReadFailure::Unreadable);
        if (*n == 0) break;
        got += *n;
    }
    if (got > limit) return std::unexpected(ReadFailure::TooLarge);
    text.resize(got);
    return text;
}

}  // namespace tallymere::platform
