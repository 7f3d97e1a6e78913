#pragma once
// Answers the shell's requests for the embedded page files.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tallymere/context/embedded_files.hpp"

namespace tallymere::context {

class AssetProvider {
public:
    explicit AssetProvider(EmbeddedFiles files);

    // Plain bytes of the file at `key`; nothing when absent or undecodable.
    // Decompressed on every call, nothing cached.
    std::optional<std::vector<unsigned char>> get(std::string_view key) const;

    // The global script hashes followed by the page's own.
    std::vector<CspHash> script_hashes(std::string_view page_key) const;

    std::span<const EmbeddedFile> entries() const { return files_.files; }

    void setup() {}

private:
    EmbeddedFiles files_;
};

}  // namespace tallymere::context
