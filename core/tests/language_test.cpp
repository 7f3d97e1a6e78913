/*
 * Checks is_english and resolve_language. Only a preference of exactly "ja" or "en" decides on its
 * own; any other value, including "JA", "" or "ja ", falls back to the system locale.
 */
#include <gtest/gtest.h>

#include "store/locale_guard.hpp"
#include "tallymere/core/language.hpp"

namespace tallymere {
namespace {

// With a non-exact preference, a locale starting with "ja" in any letter case gives Japanese. A
// missing, empty or other locale, such as "j" or "jp", gives English.
TEST(IsEnglish, OnlyExactJaAndEnDecideByThemselves) {
    struct Case {
        const char* preference;
        std::optional<std::string> os_locale;
        bool english;
    };
    const Case cases[] = {
        {"ja", "en-US", false},
        {"en", "ja-JP", true},
        {"auto", "ja-JP", false},
        {"auto", "en-US", true},
        {"auto", std::nullopt, true},
        {"auto", "JA-jp", false},
        {"auto", "jA", false},
        {"auto", "j", true},
        {"auto", "", true},
        {"auto", "jp", true},
        {"JA", "en-US", true},
        {"JA", "ja-JP", false},
        {"", "ja-JP", false},
        {"", std::nullopt, true},
        {"ja ", "en-US", true},
        {"english", "ja-JP", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_english(c.preference, c.os_locale), c.english)
            << '"' << c.preference << "\" with " << c.os_locale.value_or("(none)");
    }
}

TEST(ResolveLanguage, FollowsTheSystemUnlessExactlyJaOrEn) {
    struct Case {
        std::optional<std::string> system;  // LANGUAGE, absent for none
        const char* preference;
        const char* expected;
    };
    const Case cases[] = {
        {"ja_JP:en_US", "auto", "ja"},
        {"en_US:ja_JP", "auto", "en"},
        {std::nullopt, "auto", "en"},
        {"ja_JP", "JA", "ja"},
        {"ja_JP", "", "ja"},
        {"ja_JP", "en", "en"},
        {"en_US", "ja", "ja"},
    };
    for (const auto& c : cases) {
        // LocaleGuard sets LANGUAGE for this case only. The first entry of a colon-separated list
        // decides, as "ja_JP:en_US" against "en_US:ja_JP" shows.
        test::LocaleGuard locale(c.system);
        EXPECT_EQ(resolve_language(c.preference), c.expected)
            << c.preference << " on " << c.system.value_or("(none)");
    }
}

}  // namespace
}  // namespace tallymere
