#pragma once
// UTC date-times on 64-bit seconds plus nanoseconds: wide enough for every
// year a vendor or a stored record can name, and for now plus 2^32 seconds.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallymere {

struct UtcTime {
    std::int64_t seconds = 0;      // since 1970-01-01T00:00:00Z
    std::uint32_t nanos = 0;       // 0 .. 999'999'999
    auto operator<=>(const UtcTime&) const = default;
};

// The representable range: years -262144 to 262143.
inline constexpr std::int64_t min_utc_seconds = -8'334'632'851'200;  // -262144-01-01T00:00:00Z
inline constexpr std::int64_t max_utc_seconds = 8'210'298'412'799;   // +262143-12-31T23:59:59Z

// Current UTC time from the system clock.
UtcTime utc_now();

// `t` plus whole seconds (saturating at the 64-bit limits, never overflowing).
UtcTime add_seconds(UtcTime t, std::int64_t seconds);

// Whole seconds from `from` to `to`, truncated toward zero.
std::int64_t whole_seconds_between(UtcTime from, UtcTime to);

// RFC 3339 in UTC with "Z"; fraction of 0, 3, 6 or 9 digits. Years outside
// 0..9999 carry their sign and six digits (+010000-01-01T00:00:00Z).
std::string format_rfc3339(UtcTime t);

// RFC 3339 with any offset, converted to UTC. Also accepts a lower-case "t"
// or a space between date and time, any number of fraction digits
// (truncated to nanoseconds) and a signed year of four to six digits outside
// 0..9999, so that everything format_rfc3339 writes reads back. Nothing may
// follow the offset; a time outside the representable range is refused.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// Unix seconds, when the date-time range can hold them.
std::optional<UtcTime> from_unix_seconds(std::int64_t seconds);

}  // namespace tallymere
