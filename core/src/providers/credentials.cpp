#include "tallymere/core/credentials.hpp"

#include <nlohmann/json.hpp>

#include "http/utf8.hpp"
#include "tallymere/core/json_reader.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere {

namespace {

// A sign-in file holds a few tokens, a few KiB at most; anything far larger
// is not one.
constexpr std::size_t kSignInFileLimit = 1024 * 1024;

// The file as one JSON document; absent when it is not a regular file of at
// most kSignInFileLimit bytes (a FIFO, a link to a device), cannot be read, is
// not UTF-8 or is not JSON.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path) {
    auto text = platform::read_regular_file(path, kSignInFileLimit);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    // The program's one JSON reader: no byte-order mark, at most 128 levels.
    auto document = json_io::parse_json(*text);
    if (!document) return std::nullopt;
    return std::move(*document);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<ClaudeCredentials> read_claude_credentials(const std::filesystem::path& profile) {
    const auto document = read_json_file(profile / ".claude" / ".credentials.json");
    if (!document) return std::nullopt;
    const auto* oauth = member(*document, "claudeAiOauth");
    if (!oauth || !oauth->is_object()) return std::nullopt;
    const auto* token = string_member(*oauth, "accessToken");
    if (!token) return std::nullopt;
    const auto* subscription = string_member(*oauth, "subscriptionType");
    return ClaudeCredentials{*token, subscription ? *subscription : "unknown"};
}

std::optional<CodexCredentials> read_codex_credentials(const std::filesystem::path& profile) {
    const auto document = read_json_file(profile / ".codex" / "auth.json");
    if (!document) return std::nullopt;
    const auto* tokens = member(*document, "tokens");
    if (!tokens || !tokens->is_object()) return std::nullopt;
    const auto* token = string_member(*tokens, "access_token");
    const auto* account = string_member(*tokens, "account_id");
    if (!token || !account) return std::nullopt;
    return CodexCredentials{*token, *account};
}

std::optional<ClaudeCredentials> read_claude_credentials() {
    return read_claude_credentials(platform::profile_folder());
}

std::optional<CodexCredentials> read_codex_credentials() {
    return read_codex_credentials(platform::profile_folder());
}

}  // namespace tallymere
