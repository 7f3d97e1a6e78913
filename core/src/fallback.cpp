#include "tallymere/core/fallback.hpp"

#include "tallymere/core/store.hpp"

namespace tallymere {

ToolUsage apply_cache_fallback(const std::filesystem::path& data_folder, const ToolUsage& usage,
                               const std::function<UtcTime()>& now) {
    switch (usage.status.kind) {
    case ToolStatus::Kind::RateLimited: {
        auto last = load_last_usage(data_folder, usage.tool);
        if (!last) return usage;
        // A record dated after now (clock set back) counts as fresh.
        if (whole_seconds_between(last->fetched_at, now()) > kFallbackMaxAgeSeconds) return usage;
        last->stale = true;
        return *last;
    }
    case ToolStatus::Kind::Ok:
        if (!usage.partial) save_last_usage(data_folder, usage);
        return usage;
    default:
        return usage;
    }
}

}  // namespace tallymere
