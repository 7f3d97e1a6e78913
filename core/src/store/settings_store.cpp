#include "tallymere/core/store.hpp"

#include <memory>
#include <string_view>

#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_writer.hpp"
#include "tallymere/core/key_value_store.hpp"
#include "tallymere/core/usage_json.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere {

namespace {

constexpr std::string_view store_file_name = "store.json";
constexpr std::string_view config_key = "config";

std::string_view last_usage_key(ToolKind tool) {
    return tool == ToolKind::Claude ? "last_usage_claude" : "last_usage_codex";
}

// Opened afresh by every operation; a failure is tried again at the next one.
std::expected<std::shared_ptr<KeyValueStore>, std::string> open_store(const std::filesystem::path& data_folder) {
    if (data_folder.empty()) return std::unexpected(std::string("no data folder"));
    return KeyValueStore::open(data_folder / store_file_name);
}

}  // namespace

std::filesystem::path default_data_folder() {
    return platform::app_data_folder();
}

AppConfig load_config(const std::filesystem::path& data_folder) {
    const auto store = open_store(data_folder);
    if (!store) return default_config();
    const auto value = (*store)->get(config_key);
    if (!value) return default_config();
    if (value->is_string()) return parse_config(value->get_ref<const std::string&>());
    std::string text;
    json_io::write_value(text, *value);
    return parse_config(text);
}

std::expected<void, std::string> save_config(const std::filesystem::path& data_folder, const AppConfig& config) {
    const auto store = open_store(data_folder);
    if (!store) return std::unexpected(store.error());
    return (*store)->commit(config_key, app_config_to_value(config));
}

std::optional<ToolUsage> load_last_usage(const std::filesystem::path& data_folder, ToolKind tool) {
    const auto store = open_store(data_folder);
    if (!store) return std::nullopt;
    const auto value = (*store)->get(last_usage_key(tool));
    if (!value) return std::nullopt;
    auto usage = tool_usage_from_value(*value);
    if (!usage) return std::nullopt;
    return std::move(*usage);
}

void save_last_usages(const std::filesystem::path& data_folder, std::span<const ToolUsage> usages) {
    if (usages.empty()) return;
    const auto store = open_store(data_folder);
    if (!store) return;
    for (const ToolUsage& usage : usages) (*store)->set(last_usage_key(usage.tool), tool_usage_to_value(usage));
    (void)(*store)->save();
}

void save_last_usage(const std::filesystem::path& data_folder, const ToolUsage& usage) {
    save_last_usages(data_folder, std::span(&usage, 1));
}

}  // namespace tallymere
