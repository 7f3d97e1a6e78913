#include "providers/provider_call.hpp"

namespace tallymere {

ToolUsage failed_usage(ToolKind tool, const std::string& plan, UtcTime now, ToolStatus status) {
    ToolUsage usage;
    usage.tool = tool;
    usage.plan = plan;
    usage.five_hour = UsageWindow{0.0, now, 18000};
    usage.weekly = UsageWindow{0.0, now, 604800};
    usage.limit_reached = false;
    usage.status = std::move(status);
    usage.fetched_at = now;
    usage.stale = false;
    usage.partial = false;
    usage.has_five_hour = true;
    usage.has_weekly = true;
    return usage;
}

ToolUsage finish_call(const ProviderCall& call, const HttpResult* result) {
    const auto failed = [&](ToolStatus status) { return failed_usage(call.tool, call.plan, call.now, std::move(status)); };
    if (!call.request || !result) return failed(ToolStatus::not_installed());
    if (!result->has_value()) return failed(ToolStatus::fetch_error(result->error()));
    const HttpResponse& response = **result;
    switch (response.status) {
    case 200:
        break;
    case 401:
    case 403:
        return failed(ToolStatus::auth_expired());
    case 429:
        return failed(ToolStatus::rate_limited());
    default:
        return failed(ToolStatus::fetch_error("HTTP " + std::to_string(response.status) + " " + response.reason));
    }
    auto parsed = call.parse(response.body);
    if (!parsed) return failed(ToolStatus::fetch_error(std::move(parsed.error())));
    return std::move(*parsed);
}

ToolUsage run_call(const ProviderCall& call) {
    if (!call.request) return finish_call(call, nullptr);
    const HttpResult result = http_get(*call.request);
    return finish_call(call, &result);
}

}  // namespace tallymere
