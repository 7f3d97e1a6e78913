/*
 * Decides whether a request may run a command. Commands without the plugin prefix pass only for
 * local content while app_commands_checked is false. Plugin commands are looked up by their full
 * text, first among denials and then among allowed grants, whose applicable grants are collected.
 * The module's global scope is attached when one exists. check_opener_url separately tests a URL
 * against a scope's deny and allow globs.
 */
#include "tallymere/context/permission_check.hpp"

#include <algorithm>

namespace tallymere::context {

namespace {

// A grant applies when its origin equals the source's and either the window label or the webview
// label matches one of its globs.
bool applies(const CommandGrant& grant, const RequestSource& source) {
    const bool origin = grant.origin == (source.local ? Origin::Local : Origin::Remote);
    const auto match = [](std::string_view label) { return [label](const Glob& g) { return g.matches(label); }; };
    return origin && (std::ranges::any_of(grant.windows, match(source.window)) ||
                      std::ranges::any_of(grant.webviews, match(source.webview)));
}

std::string module_of_key(std::string_view key) {
    // Seven is the length of plugin:, so callers must have checked that prefix.
    // plugin:opener|open_url gives opener, and text with no bar yields everything after the
    // prefix.
    key.remove_prefix(7);  // "plugin:"
    return std::string(key.substr(0, key.find('|')));
}

}  // namespace

std::expected<Allowed, std::string> check_request(const PermissionData& data, const RequestSource& source,
                                                  std::string_view command) {
    if (!command.starts_with("plugin:")) {
        if (source.local && !data.app_commands_checked) return Allowed{true, {}, std::nullopt};
        // Application commands are in no table, so nothing but local content reaches them.
        return std::unexpected("command " + std::string(command) + " not allowed from this content");
    }
    const std::string key(command);
    // Denials are checked before allows, so an applicable denial wins over any grant.
    if (const auto denied = data.denied.find(key); denied != data.denied.end()) {
        if (std::ranges::any_of(denied->second, [&](const CommandGrant& g) { return applies(g, source); }))
            return std::unexpected("command " + std::string(command) + " denied on window " + std::string(source.window));
    }
    Allowed allowed;
    if (const auto entry = data.allowed.find(key); entry != data.allowed.end()) {
        for (const CommandGrant& grant : entry->second)
            if (applies(grant, source)) allowed.grants.push_back(grant);
    }
    // Remote content gets a message that leaves out the window label.
    if (allowed.grants.empty()) {
        if (!source.local)
            return std::unexpected("command " + std::string(command) + " not allowed from this content");
        return std::unexpected("command " + std::string(command) + " not allowed on window " + std::string(source.window));
    }
    // Global scopes are keyed by module, which is how open_url receives the opener scope.
    if (const auto scope = data.global_scopes.find(module_of_key(key)); scope != data.global_scopes.end())
        allowed.global_scope = scope->second;
    return allowed;
}

std::expected<void, std::string> check_opener_url(const std::optional<Scope>& scope, std::string_view url) {
    const auto matches = [&](const nlohmann::json& entry) {
        if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
        const auto glob = Glob::parse(entry["url"].get<std::string>());
        return glob && glob->matches(url);
    };
    // Refused when there is no scope, when any deny entry matches, or when no allow entry matches.
    // Entries that are not objects with a string url, or whose glob fails to parse, never match.
    if (scope && !std::ranges::any_of(scope->deny, matches) && std::ranges::any_of(scope->allow, matches))
        return {};
    return std::unexpected("url not allowed by the opener's scope: " + std::string(url));
}

}  // namespace tallymere::context
