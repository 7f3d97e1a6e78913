#include "tallymere/core/fallback.hpp"

#include "tallymere/core/store.hpp"

namespace tallymere {

namespace {

// The record to show in place of `usage`; a new last good record goes to `keep`.
ToolUsage shown(const std::filesystem::path& data_folder, const ToolUsage& usage,
                const std::function<UtcTime()>& now, std::vector<ToolUsage>& keep) {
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
        if (!usage.partial) keep.push_back(usage);
        return usage;
    default:
        return usage;
    }
}

}  // namespace

ToolUsage apply_cache_fallback(const std::filesystem::path& data_folder, const ToolUsage& usage,
                               const std::function<UtcTime()>& now) {
    return std::move(apply_cache_fallbacks(data_folder, {usage}, now).front());
}

std::vector<ToolUsage> apply_cache_fallbacks(const std::filesystem::path& data_folder, std::vector<ToolUsage> list,
                                             const std::function<UtcTime()>& now) {
    std::vector<ToolUsage> keep;
    for (ToolUsage& usage : list) usage = shown(data_folder, usage, now, keep);
    save_last_usages(data_folder, keep);
    return list;
}

}  // namespace tallymere
