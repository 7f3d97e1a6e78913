// The XDG autostart entry.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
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

    // The entry's line for `key`, empty when it has none.
    std::string line_of(const std::string& key) const {
        const auto text = entry_text();
        const auto start = text.find("\n" + key + "=");
        if (start == std::string::npos) return {};
        const auto end = text.find('\n', start + 1);
        return text.substr(start + 1, end - start - 1);
    }
    std::string exec_line() const { return line_of("Exec"); }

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
        const char* try_exec;
    };
    const Case cases[] = {
        {"/home/u/My Apps/tallymere", R"(Exec="/home/u/My Apps/tallymere")", "TryExec=/home/u/My Apps/tallymere"},
        {"/p/\"q\"", R"(Exec="/p/\\"q\\"")", R"(TryExec=/p/"q")"},
        {"/p/$HOME/`id`", R"(Exec="/p/\\$HOME/\\`id\\`")", "TryExec=/p/$HOME/`id`"},
        {"/p/back\\slash", R"(Exec="/p/back\\\\slash")", R"(TryExec=/p/back\\slash)"},
        {"/p/100%", R"(Exec="/p/100%%")", "TryExec=/p/100%"},
        {"/p/new\nline", R"(Exec="/p/new\nline")", R"(TryExec=/p/new\nline)"},
        {"/p/t\xC3\xA4st", "Exec=\"/p/t\xC3\xA4st\"", "TryExec=/p/t\xC3\xA4st"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(enable_autostart(c.path)) << c.path;
        EXPECT_EQ(exec_line(), c.exec) << c.path;
        EXPECT_EQ(line_of("TryExec"), c.try_exec) << c.path;
    }
}

// What a desktop shows and checks beside Exec: the program's icon and text,
// and TryExec, so that an entry left behind by a removed package is skipped.
TEST_F(PosixAutostart, EntryNamesItsIconAndDescriptionAndIsValid) {
    ASSERT_TRUE(enable_autostart("/usr/bin/tallymere"));
    EXPECT_EQ(line_of("Icon"), "Icon=com.pelmoth.tallymere");
    EXPECT_EQ(line_of("Comment"), "Comment=Shows how much of your Claude Code and Codex usage allowance you have spent");
    EXPECT_EQ(line_of("Comment[ja]"), "Comment[ja]=Claude Code / Codex の使用量をトレイに表示します");
    EXPECT_EQ(line_of("TryExec"), "TryExec=/usr/bin/tallymere");

    const std::string command = "desktop-file-validate '" + entry().string() + "' 2>&1";
    FILE* validator = ::popen(command.c_str(), "r");
    ASSERT_NE(validator, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, validator)) said += buffer;
    EXPECT_EQ(::pclose(validator), 0) << said;
    EXPECT_EQ(said, "");
}

TEST_F(PosixAutostart, LeftoversOfKilledSavesGoWhenTheEntryChanges) {
    const auto folder = entry().parent_path();
    const auto leftover = folder / "com.pelmoth.tallymere.desktop.tmp-Kill3d";
    const auto others = {folder / "other.desktop", folder / "other.desktop.tmp-Kill3d",
                         folder / "com.pelmoth.tallymere.desktop.bak"};
    for (const bool enable : {true, false}) {
        SCOPED_TRACE(enable ? "enable" : "disable");
        std::filesystem::create_directories(folder);
        std::ofstream(leftover) << "[Desktop Entry]\n";
        for (const auto& other : others) std::ofstream(other) << "not ours";
        ASSERT_TRUE(enable ? enable_autostart("/usr/bin/tallymere") : disable_autostart());
        EXPECT_FALSE(std::filesystem::exists(leftover));
        for (const auto& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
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

// A change that cannot be made says why, and leaves the entry as it was.
TEST_F(PosixAutostart, AChangeThatCannotBeMadeSaysWhy) {
    const auto folder = entry().parent_path();
    std::ofstream(folder) << "a file where the folder belongs";
    const auto enabled = enable_autostart("/opt/tallymere/tallymere");
    ASSERT_FALSE(enabled);
    EXPECT_TRUE(enabled.error().starts_with("cannot make the folder " + folder.string() + ": ")) << enabled.error();
    EXPECT_TRUE(disable_autostart()) << "no folder holds an entry: already disabled";
    std::filesystem::remove(folder);

    // An entry that cannot be removed (a folder with something in it).
    std::filesystem::create_directories(entry() / "inside");
    const auto disabled = disable_autostart();
    ASSERT_FALSE(disabled);
    EXPECT_TRUE(disabled.error().starts_with("cannot remove " + entry().string() + ": ")) << disabled.error();
    EXPECT_TRUE(std::filesystem::exists(entry() / "inside"));

    const auto refused = enable_autostart("/p/bell\a");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the program's path cannot be put in a desktop entry");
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
