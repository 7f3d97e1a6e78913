// Folders and UI language from the Windows environment.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "support/environment_guard.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

using test::EnvironmentGuard;

TEST(WindowsFolders, ProfileFolderIsUserProfileWhenValidUnicode) {
    EnvironmentGuard env;
    env.set(L"USERPROFILE", L"C:\\Users\\M\u00e4ria");
    EXPECT_EQ(profile_folder(), std::filesystem::path(L"C:\\Users\\M\u00e4ria"));
    env.set(L"USERPROFILE", std::wstring(L"C:\\Users\\") + wchar_t(0xD800) + L"x");
    EXPECT_EQ(profile_folder(), std::filesystem::path());
    env.unset(L"USERPROFILE");
    EXPECT_EQ(profile_folder(), std::filesystem::path());
}

TEST(WindowsFolders, AppDataFolderIsBelowAppData) {
    EnvironmentGuard env;
    env.set(L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(app_data_folder(),
              std::filesystem::path(L"C:\\Users\\u\\AppData\\Roaming\\com.pelmoth.tallymere"));
    env.unset(L"APPDATA");
    EXPECT_EQ(app_data_folder(), std::filesystem::path());
}

TEST(WindowsUiLanguage, IsALanguageNameWhenPresent) {
    const auto language = first_preferred_ui_language();
    if (!language) GTEST_SKIP() << "the system reports no preferred UI language";
    EXPECT_FALSE(language->empty());
    EXPECT_EQ(language->find('_'), std::string::npos) << *language;
    EXPECT_EQ(language->find('\0'), std::string::npos);
}

TEST(WindowsCurrentExecutable, IsThisTestProgram) {
    const auto exe = current_executable();
    ASSERT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), L"platform_tests.exe");
}

}  // namespace
}  // namespace tallymere::platform
#endif
