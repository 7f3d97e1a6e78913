#pragma once
// One provider's fetch split around its request, so that the joint fetch can
// send both requests at once and each provider alone can send its own.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "tallymere/core/datetime.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/core/http.hpp"
#include "tallymere/core/usage.hpp"

namespace tallymere {

struct ProviderCall {
    ToolKind tool = ToolKind::Claude;
    std::string plan;                    // of a record that is not Ok
    UtcTime now;                         // taken right after the sign-in file was read
    std::optional<HttpRequest> request;  // absent: no usable sign-in file, nothing is sent
    std::function<std::expected<ToolUsage, std::string>(const std::string& body)> parse;
};

// Reads the sign-in file, takes the time and forms the request.
ProviderCall claude_call(const std::string& claude_version, const Endpoints& endpoints);
ProviderCall codex_call(bool codex_five_hour_enabled, const Endpoints& endpoints);

// The record of a failed fetch: placeholder windows resetting at `now`.
ToolUsage failed_usage(ToolKind tool, const std::string& plan, UtcTime now, ToolStatus status);

// The record for the call's answer; `result` is null when nothing was sent.
ToolUsage finish_call(const ProviderCall& call, const HttpResult* result);

// Sends the one request of the call, if any, and finishes it.
ToolUsage run_call(const ProviderCall& call);

}  // namespace tallymere
