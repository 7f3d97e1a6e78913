#pragma once
// Whole-buffer brotli (RFC 7932) decompression.
#include <optional>
#include <span>
#include <vector>

namespace tallymere::context {

// Nothing when the stream is corrupt or truncated.
std::optional<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> stored);

}  // namespace tallymere::context
