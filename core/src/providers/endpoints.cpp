#include "tallymere/core/fetch.hpp"

namespace tallymere {

Endpoints default_endpoints() {
    Endpoints endpoints;
    endpoints.claude_host = TALLYMERE_CLAUDE_HOST;
    endpoints.codex_host = TALLYMERE_CODEX_HOST;
    endpoints.extra_ca_file = TALLYMERE_EXTRA_CA_FILE;
    return endpoints;
}

}  // namespace tallymere
