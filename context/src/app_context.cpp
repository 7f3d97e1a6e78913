#include "tallymere/context/app_context.hpp"

namespace tallymere::context {

namespace {
constexpr const char* kProductName = "Tallymere";
// The CMake project version: the package and the program share it.
constexpr const char* kVersion = TALLYMERE_VERSION;
// Both come from the build (test builds point them at their own feed and key).
constexpr const char* kUpdaterEndpoint = TALLYMERE_UPDATER_ENDPOINT;
constexpr const char* kUpdaterPubkey = TALLYMERE_UPDATER_PUBKEY;
}  // namespace

UpdaterSettings AppContext::updater() const {
    UpdaterSettings settings;
    const nlohmann::json& json = service_settings.at("updater");
    for (const auto& endpoint : json.at("endpoints")) settings.endpoints.push_back(endpoint.get<std::string>());
    settings.pubkey = json.at("pubkey").get<std::string>();
    return settings;
}

AppContext build_context(EmbeddedFiles files) {
    WindowDefinition main;
    main.label = "main";
    main.url = "index.html";
    main.title = kProductName;
    main.width = 320;
    main.height = 400;
    main.create_at_start = true;
    main.visible = false;
    main.decorations = false;
    main.resizable = false;
    main.always_on_top = true;
    main.skip_taskbar = true;
    main.center = false;

    return AppContext{
        .identity = {kProductName, kVersion, "com.pelmoth.tallymere"},
        .windows = {main},
        .build = {"../dist", "http://localhost:1420/"},
        .bundle = {{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"},
                   "../docs/legal/eula.txt"},
        .service_settings = {{"updater", nlohmann::json{{"endpoints", nlohmann::json::array({kUpdaterEndpoint})},
                                                        {"pubkey", kUpdaterPubkey}}}},
        .package = {kProductName, parse_semver(kVersion), "Oxlowe",
                    "Tallymere — Claude Code / Codex の使用量を監視する Windows 常駐トレイアプリ", "tallymere"},
        .assets = AssetProvider(std::move(files)),
        .permissions = build_permission_data(),
        .default_window_icon = default_window_icon(),
    };
}

}  // namespace tallymere::context
