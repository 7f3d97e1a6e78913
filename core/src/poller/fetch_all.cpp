#include "providers/provider_call.hpp"
#include "tallymere/core/fetch.hpp"

namespace tallymere {

FetchResults fetch_all(const AppConfig& config, const std::string& claude_version, const Endpoints& endpoints) {
    std::optional<ProviderCall> claude, codex;
    if (config.claude_enabled) claude = claude_call(claude_version, endpoints);
    if (config.codex_enabled) codex = codex_call(config.codex_five_hour_enabled, endpoints);

    // Both requests go out together on this thread; the slower one sets the pace.
    std::vector<HttpRequest> requests;
    for (const auto* call : {&claude, &codex}) {
        if (*call && (*call)->request) requests.push_back(*(*call)->request);
    }
    const auto results = http_get_all(requests);

    FetchResults out;
    std::size_t next = 0;
    const auto finish = [&](const std::optional<ProviderCall>& call) -> std::optional<ToolUsage> {
        if (!call) return std::nullopt;
        const HttpResult* result = call->request ? &results[next++] : nullptr;
        return finish_call(*call, result);
    };
    out.claude = finish(claude);
    out.codex = finish(codex);
    return out;
}

}  // namespace tallymere
