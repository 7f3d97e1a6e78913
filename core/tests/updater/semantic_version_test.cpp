#include <gtest/gtest.h>

#include "tallymere/core/updater/semantic_version.hpp"

namespace tallymere::updater {
namespace {

SemanticVersion v(const char* text) {
    auto parsed = parse_semantic_version(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    return parsed.value_or(SemanticVersion{});
}

TEST(SemanticVersion, ReadsTheNormalNotationAndWritesItBack) {
    for (const char* text : {"0.0.0", "1.1.1", "10.20.30", "1.2.3-rc.1", "1.2.3-0.3.7", "1.2.3-x-y-z.--",
                             "1.2.3+build.01", "1.2.3-alpha+sha.5114f85", "18446744073709551615.0.0"}) {
        EXPECT_EQ(v(text).text(), text);
    }
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "expected MAJOR.MINOR.PATCH"},
        {"1.2", "expected MAJOR.MINOR.PATCH"},
        {"1.2.3.4", "expected MAJOR.MINOR.PATCH"},
        {"v1.2.3", "expected MAJOR.MINOR.PATCH"},
        {" 1.2.3", "expected MAJOR.MINOR.PATCH"},
        {"01.2.3", "leading zero in `01`"},
        {"1.2.3-01", "leading zero in pre-release identifier `01`"},
        {"1.2.3-", "empty pre-release identifier"},
        {"1.2.3-a..b", "empty pre-release identifier"},
        {"1.2.3+", "empty build metadata identifier"},
        {"1.2.3-a_b", "invalid character `_` in pre-release"},
        // The whole character, not half of it.
        {"1.2.3-\xC3\xA9t\xC3\xA9", "invalid character `\xC3\xA9` in pre-release"},
        {"1.2.3+\xE2\x80\xAE", "invalid character `\xE2\x80\xAE` in build metadata"},
        {"18446744073709551616.0.0", "`18446744073709551616` is too large"},
    };
    for (const auto& [text, why] : cases) {
        auto parsed = parse_semantic_version(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), "`" + std::string(text) + "` is not a semantic version: " + why);
    }
}

TEST(SemanticVersion, OrdersNumbersThenPreReleaseThenBuild) {
    // Each is less than the next.
    const char* ascending[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",          "1.0.0+2",    "1.0.0+10",     "1.0.0+a",
        "1.0.1",       "1.1.1-rc.1",    "1.1.1",            "1.1.1+build.5", "1.2.0", "1.10.0", "2.0.0",
    };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
    }
    EXPECT_EQ(v("1.2.0-rc.1+b"), v("1.2.0-rc.1+b"));
}

}  // namespace
}  // namespace tallymere::updater
