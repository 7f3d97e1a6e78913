#pragma once
// The update feed's manifest, as the feed serves it: a JSON object with
// "version" (or "name"), optional "notes" and "pub_date", and either a
// "platforms" object of per-target entries or a flat "url" and "signature".
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tallymere/core/datetime.hpp"
#include "tallymere/core/updater/semantic_version.hpp"

namespace tallymere::updater {

struct FeedPlatformEntry {
    std::string url;        // absolute URL of the package
    std::string signature;  // base64 of a minisign signature file
};

struct FeedManifest {
    SemanticVersion version;
    std::optional<std::string> notes;
    std::optional<UtcTime> pub_date;
    std::optional<std::map<std::string, FeedPlatformEntry>> platforms;
    std::optional<std::string> url;        // flat form
    std::optional<std::string> signature;  // flat form
};

// Reads the feed's answer. Errors: the JSON reader's, "missing field
// `version`", "duplicate field `version`" (both "version" and "name"),
// "invalid value for `FIELD`: REASON", and without "platforms" "the `url`
// field was not set on the updater response" or "the `signature` field was
// not set on the updater response".
std::expected<FeedManifest, std::string> read_feed_manifest(std::string_view body);

// Whether the program downloads a package from `url`: an absolute URL as the
// feed reader takes it, with the scheme https as the download requires.
std::expected<void, std::string> check_package_url(const std::string& url);

// The entry for the first of `target_keys` that the manifest has (the flat
// form serves every target), or "None of the fallback platforms `[...]` were
// found in the response `platforms` object".
std::expected<FeedPlatformEntry, std::string> find_package_entry(const FeedManifest& manifest,
                                                                 const std::vector<std::string>& target_keys);

}  // namespace tallymere::updater
