#pragma once
// minisign public keys and signatures, both given as the base64 text of the
// whole file. Signatures of both kinds verify: "ED" over the BLAKE2b-512
// hash of the data, and the older "Ed" over the data itself; the global
// signature binds the trusted comment to them.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tallymere::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

// "invalid base64 in the updater public key" or "the updater public key is
// not a minisign public key".
std::expected<MinisignPublicKey, std::string> read_minisign_public_key(std::string_view base64_file);

// Succeeds only when `signature` (base64 of a signature file) was made for
// `data` with the secret key of `key`, and gives the signed trusted comment. Errors: "invalid base64 in the update
// signature", "the update signature is not a minisign signature", "the
// update was signed with another key (key id X, expected Y)", "the update
// package does not match its signature", "the trusted comment does not match
// its signature".
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                                        std::span<const std::uint8_t> data);

// The version that a trusted comment of the release tool's form
// ("tallymere VERSION FILE") names, or the reason it names none.
std::expected<std::string, std::string> signed_version(std::string_view trusted_comment);

}  // namespace tallymere::updater
