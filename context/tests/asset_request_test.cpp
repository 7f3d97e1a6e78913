/*
 * Tests how serve_asset maps request paths to embedded keys, covering percent decoding, separator
 * cleanup and the fallback to /index.html. It also tests the cases where serving fails and entries
 * that cannot be decompressed. The last two tests cover brotli_decompress on damaged input and
 * percent_decode_lossy. real_file looks an entry up by key in the real embedded table, so tests
 * can build small tables from its stored bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tallymere/context/asset_request.hpp"
#include "tallymere/context/brotli_decode.hpp"

namespace tc = tallymere::context;

namespace {

const tc::EmbeddedFile& real_file(std::string_view key) {
    for (const auto& f : tc::embedded_files().files)
        if (f.path == key) return f;
    // A missing key throws instead of returning, so a renamed asset fails the test at once.
    throw std::runtime_error("missing " + std::string(key));
}

}  // namespace

TEST(ServeAsset, RequestPathFindsTheFile) {
    const tc::AssetProvider provider(tc::embedded_files());
    struct Case { const char* path; const char* key; const char* type; };
    // Any path that finds no file falls back to the index, and a trailing slash after a file name
    // is dropped.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/assets/", "/index.html", "text/html"},
        {"/no/such/file.png", "/index.html", "text/html"},
        {"/assets/index-D_3fp6_k.css", "/assets/index-D_3fp6_k.css", "text/css"},
        {"/assets/index-CpFyxOhX.js", "/assets/index-CpFyxOhX.js", "text/javascript"},
        {"/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js", "/assets/THIRD-PARTY-NOTICES-B3Gsaz8n.js", "text/javascript"},
        {"/assets/index-CpFyxOhX.js/", "/assets/index-CpFyxOhX.js", "text/javascript"},
        // Percent-encoding, also of the separator.
        {"/assets/%69ndex-D_3fp6_k.css", "/assets/index-D_3fp6_k.css", "text/css"},
        {"/assets%2Findex-D_3fp6_k.css", "/assets/index-D_3fp6_k.css", "text/css"},
        // Empty and "." segments vanish, backslashes separate too.
        {"/./assets//index-D_3fp6_k.css", "/assets/index-D_3fp6_k.css", "text/css"},
        {"/assets\\index-D_3fp6_k.css", "/assets/index-D_3fp6_k.css", "text/css"},
        // ".." never leaves the table: it stays in the key and matches nothing.
        {"/assets/../index.html", "/index.html", "text/html"},
        {"/assets/../assets/index-D_3fp6_k.css", "/index.html", "text/html"},
        {"/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html"},
        // Keys are case-sensitive.
        {"/ASSETS/index-D_3fp6_k.css", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto served = tc::serve_asset(provider, c.path);
        ASSERT_TRUE(served.has_value()) << served.error();
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->content_type, c.type);
        // The served bytes must equal what the provider gives for the key, which is the plain file
        // content.
        EXPECT_EQ(served->bytes, provider.get(c.key).value());
    }
}

TEST(ServeAsset, FailsOnlyWhenEvenTheIndexIsMissing) {
    // Given as the index entry's stored bytes; serving / fails below, so the index counts as
    // missing.
    const std::vector<unsigned char> garbage = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x01};
    const auto& css = real_file("/assets/index-D_3fp6_k.css");
    // The stylesheet reuses the real stored bytes, so it still serves.
    const std::vector<tc::EmbeddedFile> files = {{"/assets/index-D_3fp6_k.css", css.stored},
                                                 {"/index.html", garbage}};
    const tc::AssetProvider provider(tc::EmbeddedFiles{files, {}, {}});

    EXPECT_TRUE(tc::serve_asset(provider, "/assets/index-D_3fp6_k.css").has_value());
    struct Case { const char* path; const char* error; };
    // Each error names the decoded, normalised path without its leading slash. / reports
    // index.html, /index reports index rather than the fallback, /a%20b/ loses its trailing slash
    // and decodes to a b, and %ff becomes the three-byte replacement sequence.
    const Case cases[] = {
        {"/", "asset not found: index.html"},
        {"/index", "asset not found: index"},
        {"/a%20b/", "asset not found: a b"},
        {"/%ff", "asset not found: \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        const auto served = tc::serve_asset(provider, c.path);
        ASSERT_FALSE(served.has_value()) << c.path;
        EXPECT_EQ(served.error(), c.error);
    }
}

TEST(ServeAsset, UndecodableEntryCountsAsAbsent) {
    const std::vector<unsigned char> garbage = {0x1b, 0xff, 0xff, 0xff, 0xff};
    const auto& index = real_file("/index.html");
    const std::vector<tc::EmbeddedFile> files = {{"/broken.css", garbage}, {"/index.html", index.stored}};
    const tc::AssetProvider provider(tc::EmbeddedFiles{files, {}, {}});

    // An entry that fails to decompress is absent to get, so serve_asset falls back to the index.
    EXPECT_FALSE(provider.get("/broken.css").has_value());
    const auto served = tc::serve_asset(provider, "/broken.css");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/index.html");
}

TEST(BrotliDecompress, RefusesDamagedStreams) {
    const auto& stored = real_file("/index.html").stored;
    const std::vector<unsigned char> whole(stored.begin(), stored.end());
    ASSERT_TRUE(tc::brotli_decompress(whole).has_value());

    // Dropping the last byte, appending a zero byte and passing nothing must all fail, so the
    // stream has to end exactly at the end of the input.
    std::vector<unsigned char> truncated(whole.begin(), whole.end() - 1);
    std::vector<unsigned char> trailing = whole;
    trailing.push_back(0);
    std::vector<unsigned char> empty;
    for (const auto* bad : {&truncated, &trailing, &empty})
        EXPECT_FALSE(tc::brotli_decompress(*bad).has_value());
}

TEST(PercentDecodeLossy, DecodesAndReplacesBadSequences) {
    struct Case { const char* in; const char* out; };
    // Valid escapes decode, and malformed ones such as %zz, %4 or a lone % stay as written. Raw
    // UTF-8 input passes through. Decoded bytes that are not valid UTF-8 are replaced: the
    // incomplete e3 81 becomes one replacement sequence, while the surrogate's three bytes give
    // three.
    const Case cases[] = {
        {"plain", "plain"},
        {"%41%62", "Ab"},
        {"%e3%81%82", "\xE3\x81\x82"},
        {"%zz%4", "%zz%4"},
        {"%", "%"},
        {"%ff", "\xEF\xBF\xBD"},
        {"%c3", "\xEF\xBF\xBD"},
        {"%e3%81x", "\xEF\xBF\xBDx"},
        {"%ed%a0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
        {"\xE3\x81\x82", "\xE3\x81\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(tc::percent_decode_lossy(c.in), c.out) << c.in;
}
