// Folders and UI language from the POSIX environment.
#ifndef _WIN32
#include <gtest/gtest.h>

#include "support/environment_guard.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

using test::EnvironmentGuard;

TEST(PosixFolders, ProfileFolderIsHomeWhenValidUtf8) {
    EnvironmentGuard env;
    env.set("HOME", "/home/m\xC3\xA4ria");
    EXPECT_EQ(profile_folder(), std::filesystem::path("/home/m\xC3\xA4ria"));
    env.set("HOME", "/home/\xC3(");  // broken sequence
    EXPECT_EQ(profile_folder(), std::filesystem::path());
    env.set("HOME", "/home/\xC0\xAF");  // overlong "/"
    EXPECT_EQ(profile_folder(), std::filesystem::path());
    env.unset("HOME");
    EXPECT_EQ(profile_folder(), std::filesystem::path());
}

TEST(PosixFolders, AppDataFolderFollowsXdgDataHome) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "/data/com.pelmoth.tallymere"},
        {nullptr, "/home/u", "/home/u/.local/share/com.pelmoth.tallymere"},
        {"", "/home/u", "/home/u/.local/share/com.pelmoth.tallymere"},
        {"relative/data", "/home/u", "/home/u/.local/share/com.pelmoth.tallymere"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        EnvironmentGuard env;
        c.xdg ? env.set("XDG_DATA_HOME", c.xdg) : env.unset("XDG_DATA_HOME");
        c.home ? env.set("HOME", c.home) : env.unset("HOME");
        EXPECT_EQ(app_data_folder(), std::filesystem::path(c.expected))
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(PosixUiLanguage, TakesTheFirstSetVariableInGettextOrder) {
    struct Case {
        const char* language;
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ja_JP:en_US", "en_US.UTF-8", nullptr, nullptr, "ja-JP"},
        {"ja", nullptr, nullptr, nullptr, "ja"},
        {"", "fr_FR.UTF-8@euro", "de_DE", "en_GB", "fr-FR"},
        {nullptr, nullptr, "ja_JP.eucJP", "en_US", "ja-JP"},
        {nullptr, "", "", "ja_JP.UTF-8", "ja-JP"},
        {":en_US", nullptr, nullptr, "ja_JP", "ja-JP"},
        {nullptr, "C", nullptr, "ja_JP", std::nullopt},
        {nullptr, nullptr, nullptr, "POSIX", std::nullopt},
        {nullptr, nullptr, nullptr, "C.UTF-8", std::nullopt},
        {nullptr, nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        EnvironmentGuard env;
        const std::pair<const char*, const char*> vars[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lc_all},
            {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) value ? env.set(name, value) : env.unset(name);
        EXPECT_EQ(first_preferred_ui_language(), c.expected)
            << "LANGUAGE=" << (c.language ? c.language : "(unset)")
            << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

TEST(PosixCurrentExecutable, IsThisTestProgram) {
    const auto exe = current_executable();
    ASSERT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "platform_tests");
}

}  // namespace
}  // namespace tallymere::platform
#endif
