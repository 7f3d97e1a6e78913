#include "tallymere/context/asset_provider.hpp"

#include <algorithm>

#include "tallymere/context/brotli_decode.hpp"

namespace tallymere::context {

AssetProvider::AssetProvider(EmbeddedFiles files) : files_(std::move(files)) {}

std::optional<std::vector<unsigned char>> AssetProvider::get(std::string_view key) const {
    const auto it = std::ranges::find(files_.files, key, &EmbeddedFile::path);
    if (it == files_.files.end()) return std::nullopt;
    return brotli_decompress(it->stored);
}

std::vector<CspHash> AssetProvider::script_hashes(std::string_view page_key) const {
    std::vector<CspHash> hashes = files_.global_hashes;
    if (const auto it = files_.page_hashes.find(std::string(page_key)); it != files_.page_hashes.end())
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
}

}  // namespace tallymere::context
