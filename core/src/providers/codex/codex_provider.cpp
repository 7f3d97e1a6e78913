#include "tallymere/core/providers/codex_parser.hpp"
#include "providers/provider_call.hpp"
#include "tallymere/core/credentials.hpp"

namespace tallymere {

ProviderCall codex_call(bool codex_five_hour_enabled, const Endpoints& endpoints) {
    const auto credentials = read_codex_credentials();
    ProviderCall call;
    call.tool = ToolKind::Codex;
    call.now = utc_now();
    call.plan = "unknown";
    if (!credentials) return call;

    HttpRequest request;
    request.url = "https://" + endpoints.codex_host + "/backend-api/wham/usage";
    request.headers = {{"Authorization", "Bearer " + credentials->access_token},
                       {"chatgpt-account-id", credentials->account_id},
                       {"User-Agent", "codex-cli"}};
    request.timeout = endpoints.timeout;
    request.extra_ca_file = endpoints.extra_ca_file;
    call.request = std::move(request);
    call.parse = [now = call.now, codex_five_hour_enabled](const std::string& body) {
        return parse_codex_usage(body, now, codex_five_hour_enabled);
    };
    return call;
}

ToolUsage fetch_codex(bool codex_five_hour_enabled, const Endpoints& endpoints) {
    return run_call(codex_call(codex_five_hour_enabled, endpoints));
}

}  // namespace tallymere
