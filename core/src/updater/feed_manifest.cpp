#include "tallymere/core/updater/feed_manifest.hpp"

#include <curl/curl.h>

#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/json_value_read.hpp"
#include "tallymere/core/updater/target_keys.hpp"

namespace tallymere::updater {
namespace {

using Json = nlohmann::json;
using Error = std::unexpected<std::string>;

constexpr std::string_view kExpectUrl = "an absolute URL";

std::string invalid_field(std::string_view field, const std::string& reason) {
    return "invalid value for `" + std::string(field) + "`: " + reason;
}

// The scheme of an absolute URL; absent when `text` is none.
std::optional<std::string> url_scheme(const std::string& text) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> scheme;
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = part;
    }
    curl_free(part);
    curl_url_cleanup(u);
    return scheme;
}

bool is_absolute_url(const std::string& text) { return url_scheme(text).has_value(); }

std::expected<std::string, std::string> read_url(const Json& v) {
    auto text = json_io::read_string(v);
    if (!text) return text;
    if (!is_absolute_url(*text)) return Error(json_io::invalid_value(v, kExpectUrl));
    return text;
}

// A field that may be absent or null.
template <class T, class Read>
std::optional<std::string> read_optional(const Json& object, std::string_view key, std::optional<T>& out, Read read) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    auto value = read(*it);
    if (!value) return invalid_field(key, value.error());
    out = std::move(*value);
    return std::nullopt;
}

std::expected<FeedPlatformEntry, std::string> read_entry(const Json& v) {
    if (!v.is_object()) return Error(json_io::invalid_type(v, "a platform entry object"));
    FeedPlatformEntry entry;
    const auto url = v.find("url");
    if (url == v.end()) return Error(json_io::missing_field("url"));
    auto url_text = read_url(*url);
    if (!url_text) return Error("`url`: " + url_text.error());
    entry.url = std::move(*url_text);
    const auto signature = v.find("signature");
    if (signature == v.end()) return Error(json_io::missing_field("signature"));
    auto signature_text = json_io::read_string(*signature);
    if (!signature_text) return Error("`signature`: " + signature_text.error());
    entry.signature = std::move(*signature_text);
    return entry;
}

std::expected<std::map<std::string, FeedPlatformEntry>, std::string> read_platforms(const Json& v) {
    if (!v.is_object()) return Error(json_io::invalid_type(v, "a map of platform entries"));
    std::map<std::string, FeedPlatformEntry> platforms;
    for (const auto& [key, value] : v.items()) {
        auto entry = read_entry(value);
        if (!entry) return Error("`" + key + "`: " + entry.error());
        platforms.emplace(key, std::move(*entry));
    }
    return platforms;
}

std::expected<SemanticVersion, std::string> read_version(const Json& v) {
    auto text = json_io::read_string(v);
    if (!text) return Error(text.error());
    std::string_view rest = *text;
    while (rest.starts_with('v')) rest.remove_prefix(1);
    return parse_semantic_version(rest);
}

}  // namespace

std::expected<FeedManifest, std::string> read_feed_manifest(std::string_view body) {
    auto parsed = json_io::parse_json(body);
    if (!parsed) return Error(parsed.error());
    const Json& json = *parsed;
    if (!json.is_object()) return Error(json_io::invalid_type(json, "an update manifest object"));

    FeedManifest manifest;
    const auto version = json.find("version");
    const auto name = json.find("name");
    if (version != json.end() && name != json.end()) return Error(json_io::duplicate_field("version"));
    const auto found = version != json.end() ? version : name;
    if (found == json.end()) return Error(json_io::missing_field("version"));
    auto read = read_version(*found);
    if (!read) return Error(invalid_field("version", read.error()));
    manifest.version = std::move(*read);

    if (auto e = read_optional(json, "notes", manifest.notes, json_io::read_string)) return Error(*e);
    if (auto e = read_optional(json, "pub_date", manifest.pub_date, json_io::read_datetime)) return Error(*e);
    if (auto e = read_optional(json, "platforms", manifest.platforms, read_platforms)) return Error(*e);
    if (auto e = read_optional(json, "url", manifest.url, read_url)) return Error(*e);
    if (auto e = read_optional(json, "signature", manifest.signature, json_io::read_string)) return Error(*e);

    if (!manifest.platforms) {
        if (!manifest.url) return Error("the `url` field was not set on the updater response");
        if (!manifest.signature) return Error("the `signature` field was not set on the updater response");
    }
    return manifest;
}

std::expected<void, std::string> check_package_url(const std::string& url) {
    const auto scheme = url_scheme(url);
    if (!scheme) return Error("`" + url + "` is not an absolute URL");
    if (*scheme != "https") return Error("`" + url + "` is not an HTTPS address");
    return {};
}

std::expected<FeedPlatformEntry, std::string> find_package_entry(const FeedManifest& manifest,
                                                                 const std::vector<std::string>& target_keys) {
    if (!manifest.platforms) return FeedPlatformEntry{*manifest.url, *manifest.signature};
    for (const auto& key : target_keys) {
        const auto it = manifest.platforms->find(key);
        if (it != manifest.platforms->end()) return it->second;
    }
    return Error("None of the fallback platforms `" + bracketed_key_list(target_keys) +
                 "` were found in the response `platforms` object");
}

}  // namespace tallymere::updater
