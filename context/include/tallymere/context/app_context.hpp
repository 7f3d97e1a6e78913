#pragma once
// The program's built-in configuration, fixed when it is built.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tallymere/context/asset_provider.hpp"
#include "tallymere/context/permissions.hpp"
#include "tallymere/context/window_icon.hpp"

namespace tallymere::context {

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

struct WindowDefinition {
    std::string label;
    std::string url;  // page of the embedded files
    std::string title;
    double width = 0;   // logical pixels
    double height = 0;
    bool create_at_start = true;
    bool visible = false;
    bool decorations = false;
    bool resizable = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool center = false;
};

struct SemVer {
    unsigned major = 0, minor = 0, patch = 0;
    std::string text() const;
    friend auto operator<=>(const SemVer&, const SemVer&) = default;
};

// Throws std::invalid_argument unless `text` is "MAJOR.MINOR.PATCH".
SemVer parse_semver(const std::string& text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string program_name;
};

struct BuildSettings {
    std::string frontend_dist;
    std::string dev_url;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string license_file;
};

// The updater's settings as read by the updater service.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // one HTTPS address ending in "/latest.json"
    std::string pubkey;                  // base64 of a minisign public key file
};

struct AppContext {
    Identity identity;
    std::vector<WindowDefinition> windows;  // exactly one, "main"
    BuildSettings build;
    BundleSettings bundle;
    // Service name -> its settings; one entry, "updater".
    std::map<std::string, nlohmann::json> service_settings;
    PackageInfo package;
    AssetProvider assets;
    PermissionData permissions;
    WindowIcon default_window_icon;

    const WindowDefinition& main_window() const { return windows.front(); }
    UpdaterSettings updater() const;
};

// Always the same context; reads no file or environment variable.
// Throws only when a built-in constant is malformed.
AppContext build_context(EmbeddedFiles files);

}  // namespace tallymere::context
