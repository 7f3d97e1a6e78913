/*
 * Tests that build_context over the embedded files yields the expected identity, version, single
 * main window and updater settings. It also checks that the default icon has transparent corners
 * and an opaque centre, and that parse_semver accepts only plain three-number versions.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <fstream>
#include <iterator>

#include "tallymere/context/app_context.hpp"

namespace tc = tallymere::context;

TEST(BuildContext, HoldsTheBuiltInConfiguration) {
    const tc::AppContext ctx = tc::build_context(tc::embedded_files());
    EXPECT_EQ(ctx.identity.product_name, "Tallymere");
    EXPECT_EQ(ctx.identity.identifier, "com.pelmoth.tallymere");
    EXPECT_EQ(ctx.package.version.text(), "1.1.1");

    ASSERT_EQ(ctx.windows.size(), 1u);
    const tc::WindowDefinition& w = ctx.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Tallymere");
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(w.height, 400);
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.always_on_top);
    EXPECT_TRUE(w.skip_taskbar);

    // The key setting is the base64 of the whole two-line key file.
    const tc::UpdaterSettings updater = ctx.updater();
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(updater.endpoints[0].ends_with("/latest.json"));
    EXPECT_EQ(updater.pubkey.size(), 152u);
    std::ifstream in(TALLYMERE_UPDATER_PUBKEY_FILE, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), {}};
    // Decoded data is shorter than its base64 text, so a buffer of the text's size is enough; len
    // receives the real size.
    std::string decoded(updater.pubkey.size(), '\0');
    std::size_t len = 0;
    // Returns 0 on success. With no ignored characters and a null end pointer, the whole text must
    // decode.
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                                updater.pubkey.data(), updater.pubkey.size(), nullptr, &len, nullptr,
                                sodium_base64_VARIANT_ORIGINAL), 0);
    decoded.resize(len);
    EXPECT_EQ(decoded, file);
    EXPECT_TRUE(decoded.starts_with("untrusted comment: "));
}

TEST(BuildContext, DefaultIconIsTheRoundedNavySquare) {
    const tc::WindowIcon icon = tc::default_window_icon();
    // 32 by 32 pixels at four bytes each gives 4096.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // Pixels are row-major RGBA. (31, 31) sits at (31 * 32 + 31) * 4 = 4092, the last pixel.
    const auto px = [&](unsigned x, unsigned y) { return &icon.rgba[(y * 32 + x) * 4]; };
    // All four corners have zero alpha, which is what rounds the square.
    for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    EXPECT_EQ(px(16, 2)[3], 255);
    const unsigned char* red = px(16, 16);  // middle bar, full
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 120);
}

TEST(ParseSemver, AcceptsOnlyThreeNumbers) {
    EXPECT_EQ(tc::parse_semver("1.1.1"), (tc::SemVer{1, 1, 1}));
    EXPECT_EQ(tc::parse_semver("10.0.27"), (tc::SemVer{10, 0, 27}));
    // Parts compare as numbers, so patch 1 is below patch 10.
    EXPECT_LT(tc::parse_semver("1.1.1"), tc::parse_semver("1.1.10"));
    for (const char* bad : {"", "1", "1.1", "1.1.1.", "01.1.1", "1.1.x", "-1.1.1", "1..1", "1.1.1-rc"})
        EXPECT_THROW(tc::parse_semver(bad), std::invalid_argument) << bad;
}
