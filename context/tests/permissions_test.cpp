/*
 * Tests the built-in permission data and the checks that read it. It covers the resolved table's
 * shape and per-module counts, the opener global scope, and which commands each window and origin
 * may call. It also covers which URLs the opener scope takes, whole-text glob matching, and the
 * errors resolve_permissions raises for bad grants. data() builds the table once and shares it
 * across tests.
 */
#include <gtest/gtest.h>

#include <map>

#include "tallymere/context/permission_check.hpp"

namespace tc = tallymere::context;

namespace {

const tc::PermissionData& data() {
    // A function-local static is built on first use and reused by every later call.
    static const tc::PermissionData d = tc::build_permission_data();
    return d;
}

}  // namespace

TEST(PermissionData, GrantOfMainResolvesToTheAllowedTable) {
    std::size_t commands = 0, permissions = 0;
    for (const auto& [name, manifest] : data().manifests) {
        permissions += manifest.permissions.size();
        for (const auto& [id, p] : manifest.permissions) commands += p.commands_allowed.size();
    }
    EXPECT_EQ(data().manifests.size(), 15u);
    EXPECT_EQ(commands, 203u);
    EXPECT_EQ(permissions, 407u);

    std::map<std::string, std::size_t> per_module;
    for (const auto& [key, grants] : data().allowed) {
        // The module sits between the seven-character plugin: prefix and the bar.
        // plugin:window|hide has its bar at 13, giving substr(7, 6), which is window.
        ++per_module[key.substr(7, key.find('|') - 7)];
        for (const auto& g : grants) {
            // Every allowed grant comes from the one main-window capability, so each holds only
            // the glob main and the local origin.
            ASSERT_EQ(g.windows.size(), 1u);
            EXPECT_EQ(g.windows[0].pattern(), "main");
            EXPECT_TRUE(g.webviews.empty());
            EXPECT_EQ(g.origin, tc::Origin::Local);
            EXPECT_FALSE(g.scope_id.has_value());
        }
    }
    // These counts sum to 134, the number of allowed keys checked next.
    const std::map<std::string, std::size_t> expected = {
        {"app", 8},   {"autostart", 3}, {"event", 4},     {"image", 5},  {"menu", 22},
        {"notification", 16}, {"opener", 2}, {"path", 8}, {"resources", 1}, {"store", 14},
        {"tray", 12}, {"updater", 4},   {"webview", 4},   {"window", 31},
    };
    EXPECT_EQ(per_module, expected);
    EXPECT_EQ(data().allowed.size(), 134u);
    EXPECT_TRUE(data().denied.empty());
    EXPECT_FALSE(data().app_commands_checked);

    // Only scoped permissions without commands feed global scopes, and here that yields just
    // opener.
    ASSERT_EQ(data().global_scopes.size(), 1u);
    const tc::Scope& opener = data().global_scopes.at("opener");
    ASSERT_EQ(opener.allow.size(), 4u);
    EXPECT_EQ(opener.allow[0], (nlohmann::json{{"url", "mailto:*"}}));
    EXPECT_EQ(opener.allow[3], (nlohmann::json{{"url", "https://*"}}));
    EXPECT_TRUE(opener.deny.empty());
}

TEST(PermissionCheck, WhatThePageMayCall) {
    struct Case { const char* window; bool local; const char* command; bool allowed; };
    // Grants carry only the local origin, so every remote case fails, application commands
    // included. other fails because its label does not match the glob main, and plugin: has an
    // entry in neither table.
    const Case cases[] = {
        // What the page uses.
        {"main", true, "plugin:event|listen", true},
        {"main", true, "plugin:event|unlisten", true},
        {"main", true, "plugin:window|hide", true},
        {"main", true, "plugin:window|set_size", true},
        {"main", true, "plugin:window|start_dragging", true},
        {"main", true, "plugin:window|internal_toggle_maximize", true},
        {"main", true, "plugin:app|version", true},
        {"main", true, "plugin:opener|open_url", true},
        // Application commands need no grant, from local content.
        {"main", true, "get_config", true},
        {"main", true, "anything_else", true},
        // Outside the table.
        {"main", true, "plugin:window|close", false},
        {"main", true, "plugin:window|show", false},
        {"main", true, "plugin:window|set_focus", false},
        {"main", true, "plugin:window|minimize", false},
        {"main", true, "plugin:opener|open_path", false},
        {"main", true, "plugin:nothing|here", false},
        {"main", true, "plugin:", false},
        // Another window has no grant.
        {"other", true, "plugin:window|hide", false},
        // Content that is not local can call nothing.
        {"main", false, "plugin:event|listen", false},
        {"main", false, "plugin:app|version", false},
        {"main", false, "get_config", false},
        {"main", false, "quit_app", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " " + c.command + (c.local ? " local" : " remote"));
        // The source uses the window label as both window and webview label, with the case's
        // origin.
        const auto result = tc::check_request(data(), {c.window, c.window, c.local}, c.command);
        EXPECT_EQ(result.has_value(), c.allowed);
        if (!result) {
            // Every refusal message contains the command text.
            EXPECT_NE(result.error().find(c.command), std::string::npos) << result.error();
        } else {
            // app_command is set exactly for commands without the plugin prefix.
            EXPECT_EQ(result->app_command, !std::string_view(c.command).starts_with("plugin:"));
        }
    }
    const auto open_url = tc::check_request(data(), {"main", "main", true}, "plugin:opener|open_url");
    ASSERT_TRUE(open_url.has_value());
    // open_url gets the opener scope because the module part of its key is opener.
    EXPECT_TRUE(open_url->global_scope.has_value());
}

TEST(PermissionCheck, OpenerScopeTakesOnlyWebMailAndPhoneAddresses) {
    const auto scope = data().global_scopes.at("opener");
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        {"https://example.com/donate", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", true},
        {"tel:+81-3-0000-0000", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"ftp://example.com/", false},
        {"app://localhost/index.html", false},
        {"https:/one-slash", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const auto result = tc::check_opener_url(scope, c.url);
        EXPECT_EQ(result.has_value(), c.allowed) << c.url;
        if (!result) {
            EXPECT_NE(result.error().find(c.url), std::string::npos);
        }
    }
    // Without a scope, every URL is refused.
    EXPECT_FALSE(tc::check_opener_url(std::nullopt, "https://example.com").has_value());
    tc::Scope denying = scope;
    denying.deny.push_back(nlohmann::json{{"url", "https://blocked.example/*"}});
    EXPECT_FALSE(tc::check_opener_url(denying, "https://blocked.example/x").has_value());
}

TEST(Glob, MatchesWholeText) {
    struct Case { const char* pattern; const char* text; bool match; };
    // A pattern must match the whole text, and an escaped star matches only a literal star.
    const Case cases[] = {
        {"main", "main", true},   {"main", "main2", false}, {"main", "mai", false},
        {"ma?n", "main", true},   {"*", "", true},          {"https://*", "https://a/b", true},
        {"https://*", "http://a", false}, {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
        {"\\*", "*", true},       {"\\*", "x", false},
    };
    for (const Case& c : cases) {
        const auto glob = tc::Glob::parse(c.pattern);
        ASSERT_TRUE(glob.has_value());
        EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " ~ " << c.text;
    }
}

TEST(ResolvePermissions, RefusesBadGrants) {
    const auto manifests = tc::builtin_manifests();
    // The first capability's window pattern ends in an escape, so Glob::parse fails. The second
    // names an unknown permission in a known manifest, and the third names an unknown manifest.
    EXPECT_THROW(tc::resolve_permissions(manifests, {{{"main\\"}, {{"core", "default"}}}}), std::invalid_argument);
    EXPECT_THROW(tc::resolve_permissions(manifests, {{{"main"}, {{"core:window", "allow-fly"}}}}),
                 std::invalid_argument);
    EXPECT_THROW(tc::resolve_permissions(manifests, {{{"main"}, {{"nope", "default"}}}}), std::invalid_argument);
}
