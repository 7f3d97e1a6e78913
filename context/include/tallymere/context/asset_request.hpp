#pragma once
// Which embedded file answers a request of the page, by its address's path.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tallymere/context/asset_provider.hpp"

namespace tallymere::context {

struct ServedAsset {
    std::string key;           // the table key that answered
    std::vector<unsigned char> bytes;
    std::string content_type;  // "text/html", "text/css", "text/javascript", …
};

// The path as it appears in the address (still percent-encoded).
// Unknown paths fall back to "/index.html"; fails with "asset not found: {}"
// only when even that is missing.
std::expected<ServedAsset, std::string> serve_asset(const AssetProvider& provider, std::string_view path);

// Percent-decodes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Splits at '/' and '\', drops empty and "." segments, joins behind a '/'.
std::string asset_key(std::string_view text);

std::string content_type_for(std::string_view key);

}  // namespace tallymere::context
