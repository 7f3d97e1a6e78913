#include "tallymere/context/brotli_decode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <brotli/decode.h>

namespace tallymere::context {

std::optional<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> stored) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;

    std::vector<unsigned char> plain;
    plain.reserve(stored.size());
    std::array<std::uint8_t, 4096> in_buf{};
    std::array<std::uint8_t, 4096> out_buf{};
    std::size_t offset = 0;
    std::size_t avail_in = 0;
    const std::uint8_t* next_in = in_buf.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;

    while (true) {
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
            if (offset == stored.size()) break;  // truncated stream
            const std::size_t n = std::min(in_buf.size(), stored.size() - offset);
            std::copy_n(stored.data() + offset, n, in_buf.data());
            offset += n;
            next_in = in_buf.data();
            avail_in = n;
        }
        std::size_t avail_out = out_buf.size();
        std::uint8_t* next_out = out_buf.data();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        plain.insert(plain.end(), out_buf.data(), next_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    }
    BrotliDecoderDestroyInstance(state);
    // Trailing bytes after the end of the stream count as corruption too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0 || offset != stored.size()) return std::nullopt;
    return plain;
}

}  // namespace tallymere::context
