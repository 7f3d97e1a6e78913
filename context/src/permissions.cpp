/*
 * Turns capabilities into the lookup tables that permission checks read. For each capability its
 * window patterns become globs. A Resolver then expands every manifest and id pair, recursing
 * through default sets, and appends a grant for those windows under each allowed or denied
 * command's key. Permissions with a scope but no commands merge into a per-module global scope
 * instead. The manifests move into the result only after every capability is resolved, because the
 * Resolver reads them by reference.
 */
#include "tallymere/context/permissions.hpp"

#include <stdexcept>

namespace tallymere::context {

namespace {

std::string module_of(const std::string& manifest) {
    // core:window becomes window; any other name is kept unchanged.
    return manifest.starts_with("core:") ? manifest.substr(5) : manifest;
}

struct Resolver {
    const std::map<std::string, Manifest>& manifests;
    const std::vector<Glob>& windows;
    PermissionData& out;
    // Counts default expansions currently open. More than eight throws, which also stops a default
    // set that includes itself.
    int depth = 0;

    // Every grant has the local origin, no webview globs and no scope id, and it copies the
    // capability's window globs.
    CommandGrant grant() const { return CommandGrant{windows, {}, Origin::Local, std::nullopt}; }

    void apply(const std::string& manifest_name, const std::string& id) {
        const auto m = manifests.find(manifest_name);
        if (m == manifests.end()) throw std::invalid_argument("unknown permission manifest: " + manifest_name);
        if (id == "default") {
            if (++depth > 8) throw std::invalid_argument("permission sets nest too deeply: " + manifest_name);
            // A member is split at its last colon, so a:b:c names manifest a:b and id c.
            for (const std::string& member : m->second.default_set) {
                // "<manifest>:<id>" names another manifest's permission; a bare id is local.
                if (const auto colon = member.rfind(':'); colon != std::string::npos)
                    apply(member.substr(0, colon), member.substr(colon + 1));
                else
                    apply(manifest_name, member);
            }
            --depth;
            return;
        }
        const auto p = m->second.permissions.find(id);
        if (p == m->second.permissions.end())
            throw std::invalid_argument("unknown permission: " + manifest_name + ":" + id);
        const Permission& permission = p->second;
        for (const std::string& command : permission.commands_allowed)
            out.allowed[command_key(manifest_name, command)].push_back(grant());
        for (const std::string& command : permission.commands_denied)
            out.denied[command_key(manifest_name, command)].push_back(grant());
        // Scope entries are appended in order, and no duplicates are removed.
        if (permission.scope && permission.commands_allowed.empty() && permission.commands_denied.empty()) {
            Scope& global = out.global_scopes[module_of(manifest_name)];
            global.allow.insert(global.allow.end(), permission.scope->allow.begin(), permission.scope->allow.end());
            global.deny.insert(global.deny.end(), permission.scope->deny.begin(), permission.scope->deny.end());
        }
    }
};

}  // namespace

std::string command_key(const std::string& manifest, const std::string& command) {
    return "plugin:" + module_of(manifest) + "|" + command;
}

PermissionData resolve_permissions(std::map<std::string, Manifest> manifests,
                                   const std::vector<Capability>& capabilities) {
    PermissionData data;
    for (const Capability& capability : capabilities) {
        std::vector<Glob> windows;
        for (const std::string& pattern : capability.windows) {
            auto glob = Glob::parse(pattern);
            if (!glob) throw std::invalid_argument(glob.error());
            windows.push_back(std::move(*glob));
        }
        // A fresh Resolver per capability binds that capability's windows and starts depth at
        // zero.
        Resolver resolver{manifests, windows, data};
        for (const auto& [manifest, id] : capability.permissions) resolver.apply(manifest, id);
    }
    data.manifests = std::move(manifests);
    // Leaving this false is what lets check_request pass local application commands without a
    // table entry.
    data.app_commands_checked = false;
    return data;
}

PermissionData build_permission_data() {
    return resolve_permissions(builtin_manifests(), {main_window_capability()});
}

}  // namespace tallymere::context
