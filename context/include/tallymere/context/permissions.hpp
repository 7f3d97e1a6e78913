#pragma once
// The page's permission data: what the shell's and its services' page
// commands window "main" may call. Fixed when the program is built.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tallymere/context/glob.hpp"

namespace tallymere::context {

struct Scope {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct Permission {
    std::vector<std::string> commands_allowed;
    std::vector<std::string> commands_denied;
    std::optional<Scope> scope;
};

// One per module ("core:window", "opener", …).
struct Manifest {
    // Identifiers of this manifest's permissions, or "<manifest>:default" of others.
    std::vector<std::string> default_set;
    std::map<std::string, Permission> permissions;
};

enum class Origin { Local, Remote };

struct CommandGrant {
    std::vector<Glob> windows;
    std::vector<Glob> webviews;
    Origin origin = Origin::Local;
    std::optional<std::size_t> scope_id;
};

struct PermissionData {
    std::map<std::string, Manifest> manifests;
    // Key "plugin:<module>|<command>".
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<std::size_t, Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;  // by module name
    // Whether the application's own commands go through the table.
    bool app_commands_checked = false;
};

// A granted (manifest, permission) pair for a set of window patterns.
struct Capability {
    std::vector<std::string> windows;
    std::vector<std::pair<std::string, std::string>> permissions;
};

// The fifteen built-in manifests.
std::map<std::string, Manifest> builtin_manifests();

// The grant of window "main".
Capability main_window_capability();

// Resolves capabilities against manifests into the command tables.
// Throws std::invalid_argument on an unknown permission or a bad pattern.
PermissionData resolve_permissions(std::map<std::string, Manifest> manifests,
                                   const std::vector<Capability>& capabilities);

// The program's permission data.
PermissionData build_permission_data();

// "plugin:" + module (manifest name without "core:") + "|" + command.
std::string command_key(const std::string& manifest, const std::string& command);

}  // namespace tallymere::context
