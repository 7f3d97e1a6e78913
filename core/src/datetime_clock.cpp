#include <chrono>

#include "tallymere/core/datetime.hpp"

namespace tallymere {

UtcTime utc_now() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
    if (rem < 0) {
        rem += 1'000'000'000;
        --secs;
    }
    return UtcTime{secs, static_cast<std::uint32_t>(rem)};
}

}  // namespace tallymere
