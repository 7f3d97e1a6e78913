/*
 * Checks that the embedded table matches the page build on disk, one key per file and byte for
 * byte. It also checks that the index's script hashes are, in order, the quoted sha256 sources of
 * its two scripts.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tallymere/context/asset_provider.hpp"

namespace fs = std::filesystem;
namespace tc = tallymere::context;

namespace {

std::vector<unsigned char> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds 'sha256-<base64>'. The 32-byte digest gives 44 base64 characters; with the
// eight-character prefix and the closing quote, that makes the 53 checked below.
std::string hash_text(const std::vector<unsigned char>& plain) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, plain.data(), plain.size());
    // The encoded length includes the terminating NUL, where std::string(b64) stops.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

// The table holds exactly the page build's files, byte for byte.
TEST(EmbeddedFiles, HoldTheBuiltPageExactly) {
    const fs::path dir = TALLYMERE_PAGE_DIR;
    const tc::AssetProvider provider(tc::embedded_files());
    std::set<std::string> on_disk, embedded;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) on_disk.insert("/" + fs::relative(entry.path(), dir).generic_string());
    for (const auto& f : provider.entries()) embedded.insert(std::string(f.path));
    EXPECT_EQ(embedded, on_disk);

    for (const char* key : {"/index.html", "/assets/index-CpFyxOhX.js", "/assets/index-D_3fp6_k.css",
                            "/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js"}) {
        SCOPED_TRACE(key);
        const auto plain = provider.get(key);
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, read_file(dir / std::string(key).substr(1)));
    }
}

TEST(EmbeddedFiles, ScriptHashesAreThoseOfTheScriptsEntryFirst) {
    // libsodium must be initialised before hashing, and a negative result means initialisation
    // failed.
    ASSERT_EQ(sodium_init() >= 0, true);
    const tc::AssetProvider provider(tc::embedded_files());
    const auto hashes = provider.script_hashes("/index.html");
    ASSERT_EQ(hashes.size(), 2u);
    const char* scripts[] = {"/assets/index-CpFyxOhX.js", "/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js"};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(hashes[i].kind, tc::CspHash::Kind::Script);
        EXPECT_EQ(hashes[i].text.size(), 53u);
        EXPECT_EQ(hashes[i].text, hash_text(provider.get(scripts[i]).value())) << scripts[i];
    }
}
