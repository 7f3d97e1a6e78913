// The XDG autostart entry.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/environment_guard.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::platform {
namespace {

class PosixAutostart : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("XDG_CONFIG_HOME", config_.path().string());
    }

    std::filesystem::path entry() const {
        return config_.path() / "autostart" / "com.pelmoth.tallymere.desktop";
    }

    std::string entry_text() const {
        std::ifstream in(entry(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string exec_line() const {
        const auto text = entry_text();
        const auto start = text.find("\nExec=");
        if (start == std::string::npos) return {};
        const auto end = text.find('\n', start + 1);
        return text.substr(start + 1, end - start - 1);
    }

    test::TemporaryFolder config_;
    test::EnvironmentGuard env_;
};

TEST_F(PosixAutostart, EnableDisableRoundTrip) {
    EXPECT_FALSE(is_autostart_enabled());
    ASSERT_TRUE(enable_autostart("/opt/tallymere/tallymere"));
    EXPECT_TRUE(is_autostart_enabled());
    const auto text = entry_text();
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    EXPECT_EQ(exec_line(), R"(Exec="/opt/tallymere/tallymere")");

    ASSERT_TRUE(enable_autostart("/opt/tallymere/tallymere"));  // again: same entry
    EXPECT_EQ(entry_text(), text);

    ASSERT_TRUE(disable_autostart());
    EXPECT_FALSE(is_autostart_enabled());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_TRUE(disable_autostart()) << "disabling what is not there is no failure";
}

TEST_F(PosixAutostart, ExecQuotesAndEscapesThePath) {
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/home/u/My Apps/tallymere", R"(Exec="/home/u/My Apps/tallymere")"},
        {"/p/\"q\"", R"(Exec="/p/\\"q\\"")"},
        {"/p/$HOME/`id`", R"(Exec="/p/\\$HOME/\\`id\\`")"},
        {"/p/back\\slash", R"(Exec="/p/back\\\\slash")"},
        {"/p/100%", R"(Exec="/p/100%%")"},
        {"/p/new\nline", R"(Exec="/p/new\nline")"},
        {"/p/t\xC3\xA4st", "Exec=\"/p/t\xC3\xA4st\""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(enable_autostart(c.path)) << c.path;
        EXPECT_EQ(exec_line(), c.exec) << c.path;
    }
}

TEST_F(PosixAutostart, RefusesPathsAnEntryCannotHold) {
    for (const char* path : {"/p/\xFF\xFE", "/p/bell\a"}) {
        EXPECT_FALSE(enable_autostart(path)) << path;
        EXPECT_FALSE(std::filesystem::exists(entry()));
    }
}

TEST_F(PosixAutostart, DefaultsToTheRunningProgram) {
    ASSERT_TRUE(enable_autostart());
    EXPECT_EQ(exec_line(), "Exec=\"" + current_executable().string() + "\"");
}

TEST_F(PosixAutostart, EntryTurnedOffByTheDesktopIsNotEnabled) {
    struct Case {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nExec=x\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=x\nHidden = true\r\n", false},
        {"[Desktop Entry]\nExec=x\nHidden=false\n", true},
        {"[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", true},
        {"[Desktop Entry]\nExec=x\n# Hidden=true\n", true},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(entry().parent_path());
        std::ofstream(entry(), std::ios::binary) << c.text;
        EXPECT_EQ(is_autostart_enabled(), c.enabled) << c.text;
    }
}

TEST_F(PosixAutostart, FallsBackToDotConfigInHome) {
    test::TemporaryFolder home;
    env_.unset("XDG_CONFIG_HOME");
    env_.set("HOME", home.path().string());
    ASSERT_TRUE(enable_autostart("/opt/tallymere/tallymere"));
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config" / "autostart" /
                                        "com.pelmoth.tallymere.desktop"));
    env_.unset("HOME");
    EXPECT_FALSE(enable_autostart("/opt/tallymere/tallymere"));
}

}  // namespace
}  // namespace tallymere::platform
#endif
