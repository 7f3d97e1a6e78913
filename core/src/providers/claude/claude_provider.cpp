#include "tallymere/core/providers/claude_parser.hpp"
#include "providers/provider_call.hpp"
#include "tallymere/core/credentials.hpp"

namespace tallymere {

ProviderCall claude_call(const std::string& claude_version, const Endpoints& endpoints) {
    const auto credentials = read_claude_credentials();
    ProviderCall call;
    call.tool = ToolKind::Claude;
    call.now = utc_now();
    call.plan = credentials ? credentials->subscription_type : "unknown";
    if (!credentials) return call;

    HttpRequest request;
    request.url = "https://" + endpoints.claude_host + "/api/oauth/usage";
    request.headers = {{"Authorization", "Bearer " + credentials->access_token},
                       {"anthropic-beta", "oauth-2025-04-20"},
                       {"User-Agent", "claude-code/" + claude_version},
                       {"Content-Type", "application/json"}};
    request.timeout = endpoints.timeout;
    request.extra_ca_file = endpoints.extra_ca_file;
    call.request = std::move(request);
    call.parse = [plan = call.plan, now = call.now](const std::string& body) {
        return parse_claude_usage(body, plan, now);
    };
    return call;
}

ToolUsage fetch_claude(const std::string& claude_version, const Endpoints& endpoints) {
    return run_call(claude_call(claude_version, endpoints));
}

}  // namespace tallymere
