#include "tallymere/core/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

namespace tallymere::updater {
namespace {

using Error = std::unexpected<std::string>;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

std::optional<Bytes> decode_base64(std::string_view text) {
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a key or signature file; "\r\n" counts as a line break, a
// final line break ends the last line, and blank lines at the end (which
// the signing tool reads past) are dropped.
std::vector<std::string_view> file_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view as_text(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

std::expected<Signature, std::string> read_signature(std::string_view base64_file) {
    const auto file = decode_base64(base64_file);
    if (!file) return Error("invalid base64 in the update signature");
    const Error not_minisign("the update signature is not a minisign signature");
    const auto lines = file_lines(as_text(*file));
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return not_minisign;

    const auto body = decode_base64(lines[1]);
    if (!body || body->size() != 2 + 8 + kSignatureBytes) return not_minisign;
    Signature s;
    const std::string_view algorithm = as_text(*body).substr(0, 2);
    if (algorithm == "ED") {
        s.prehashed = true;
    } else if (algorithm != "Ed") {
        return not_minisign;
    }
    std::copy_n(body->begin() + 2, 8, s.key_id.begin());
    std::copy_n(body->begin() + 10, kSignatureBytes, s.signature.begin());
    s.trusted_comment = lines[2].substr(kTrusted.size());

    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != kSignatureBytes) return not_minisign;
    std::copy_n(global->begin(), kSignatureBytes, s.global_signature.begin());
    return s;
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    // minisign prints the id as a little-endian 64-bit number.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = key_id.size(); i-- > 0;) {
        out.push_back(hex[key_id[i] >> 4]);
        out.push_back(hex[key_id[i] & 0xF]);
    }
    return out;
}

std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view base64_file) {
    const auto file = decode_base64(base64_file);
    if (!file) return Error("invalid base64 in the updater public key");
    const Error not_minisign("the updater public key is not a minisign public key");
    const auto lines = file_lines(as_text(*file));
    if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return not_minisign;
    const auto body = decode_base64(lines[1]);
    if (!body || body->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || as_text(*body).substr(0, 2) != "Ed") {
        return not_minisign;
    }
    MinisignPublicKey key;
    std::copy_n(body->begin() + 2, 8, key.key_id.begin());
    std::copy_n(body->begin() + 10, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                                        std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return Error("the signature library cannot start");
    auto s = read_signature(signature);
    if (!s) return Error(s.error());
    if (s->key_id != key.key_id) {
        return Error("the update was signed with another key (key id " + key_id_text(s->key_id) + ", expected " +
                     key_id_text(key.key_id) + ")");
    }

    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (s->prehashed) {
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = hash;
    }
    if (crypto_sign_verify_detached(s->signature.data(), signed_bytes.data(), signed_bytes.size(), key.key.data()) != 0) {
        return Error("the update package does not match its signature");
    }

    Bytes global(s->signature.begin(), s->signature.end());
    global.insert(global.end(), s->trusted_comment.begin(), s->trusted_comment.end());
    if (crypto_sign_verify_detached(s->global_signature.data(), global.data(), global.size(), key.key.data()) != 0) {
        return Error("the trusted comment does not match its signature");
    }
    return std::move(s->trusted_comment);
}

std::expected<std::string, std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kProduct = "tallymere ";
    if (!trusted_comment.starts_with(kProduct)) {
        return Error("the update signature's trusted comment names no version");
    }
    trusted_comment.remove_prefix(kProduct.size());
    const std::string_view version = trusted_comment.substr(0, trusted_comment.find(' '));
    if (version.empty()) return Error("the update signature's trusted comment names no version");
    return std::string(version);
}

}  // namespace tallymere::updater
