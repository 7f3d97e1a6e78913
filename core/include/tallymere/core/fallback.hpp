#pragma once
// While a vendor rate-limits, show the last good record instead, for a day.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "tallymere/core/datetime.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere {

// Oldest last good record still shown in place of a rate-limited one, in seconds.
inline constexpr std::int64_t kFallbackMaxAgeSeconds = 86'400;

// RateLimited: the stored last good record of the tool, marked stale, when it
// is at most a day old (or dated in the future); otherwise `usage` itself.
// Ok and complete: stored as the new last good record, returned unchanged.
// Anything else: returned unchanged, the store untouched. Never fails.
// `data_folder` holds the settings store; `now` is the clock.
ToolUsage apply_cache_fallback(const std::filesystem::path& data_folder, const ToolUsage& usage,
                               const std::function<UtcTime()>& now = utc_now);

// apply_cache_fallback for each record of one refresh, in order, with all the
// new last good records stored in one write of the store.
std::vector<ToolUsage> apply_cache_fallbacks(const std::filesystem::path& data_folder, std::vector<ToolUsage> list,
                                             const std::function<UtcTime()>& now = utc_now);

}  // namespace tallymere
