#pragma once
// The check every page request passes before its command runs.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tallymere/context/permissions.hpp"

namespace tallymere::context {

struct RequestSource {
    std::string_view window;   // window label
    std::string_view webview;  // web-view label
    bool local = false;        // content served from the embedded files
};

struct Allowed {
    bool app_command = false;             // goes to the application's dispatcher
    std::vector<CommandGrant> grants;     // matching entries (shell commands)
    std::optional<Scope> global_scope;    // of the command's module
};

// The error names the command.
std::expected<Allowed, std::string> check_request(const PermissionData& data, const RequestSource& source,
                                                  std::string_view command);

// Whether the link opener may open `url` under the given scope (its "url" patterns).
std::expected<void, std::string> check_opener_url(const std::optional<Scope>& scope, std::string_view url);

}  // namespace tallymere::context
