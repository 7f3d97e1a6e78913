#include <limits>

#include "datetime_civil.hpp"
#include "tallymere/core/datetime.hpp"

namespace tallymere {

static_assert(civil::days_from_civil({-262144, 1, 1}) * 86400 == min_utc_seconds);
static_assert(civil::days_from_civil({262143, 12, 31}) * 86400 + 86399 == max_utc_seconds);

UtcTime add_seconds(UtcTime t, std::int64_t seconds) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(t.seconds, seconds, &sum)) {
        sum = seconds > 0 ? std::numeric_limits<std::int64_t>::max()
                          : std::numeric_limits<std::int64_t>::min();
    }
    return UtcTime{sum, t.nanos};
}

std::int64_t whole_seconds_between(UtcTime from, UtcTime to) {
    // Both sides stay inside the calendar range in practice; compute in 128 bits anyway.
    const __int128 diff_ns = (static_cast<__int128>(to.seconds) - from.seconds) * 1'000'000'000 +
                             (static_cast<__int128>(to.nanos) - from.nanos);
    const __int128 secs = diff_ns / 1'000'000'000;  // truncates toward zero
    if (secs > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (secs < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(secs);
}

std::optional<UtcTime> from_unix_seconds(std::int64_t seconds) {
    if (seconds < min_utc_seconds || seconds > max_utc_seconds) return std::nullopt;
    return UtcTime{seconds, 0};
}

}  // namespace tallymere
