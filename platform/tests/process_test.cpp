// Child processes with captured output and a bounded wait.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/environment_guard.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/platform/platform.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace tallymere::platform {
namespace {

using namespace std::chrono_literals;
using test::EnvironmentGuard;
using test::TemporaryFolder;

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

#ifndef _WIN32

TEST(RunCaptured, CapturesStandardOutputAndExitCode) {
    struct Case {
        const char* script;
        int exit_code;
        const char* output;
    };
    const Case cases[] = {
        {"echo '2.1.197 (Claude Code)'", 0, "2.1.197 (Claude Code)\n"},
        {"echo out; echo err >&2", 0, "out\n"},  // stderr is not captured
        {"cat; echo done", 0, "done\n"},         // stdin is empty, not inherited
        {"printf partial; exit 3", 3, "partial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = run_captured("/bin/sh", {"-c", c.script}, 10s);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->exit_code, c.exit_code);
        EXPECT_EQ(result->standard_output, c.output);
    }
}

TEST(RunCaptured, FindsOnlyExecutableFilesOnPath) {
    TemporaryFolder folder;
    write_file(folder.path() / "tool", "#!/bin/sh\necho ran\n");
    write_file(folder.path() / "plain", "#!/bin/sh\necho ran\n");
    ::chmod((folder.path() / "tool").c_str(), 0755);
    ::chmod((folder.path() / "plain").c_str(), 0644);
    EnvironmentGuard env;
    env.set("PATH", folder.path().string() + ":/usr/bin:/bin");

    const auto tool = run_captured("tool", {}, 10s);
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->standard_output, "ran\n");
    EXPECT_FALSE(run_captured("plain", {}, 10s).has_value());
    EXPECT_FALSE(run_captured("tallymere-no-such-program", {"--version"}, 10s).has_value());
}

TEST(RunCaptured, ChildThatOutlivesTheLimitIsEnded) {
    TemporaryFolder folder;
    const auto pid_file = folder.path() / "pid";
    const auto started = std::chrono::steady_clock::now();
    // The child starts a grandchild that holds the output open as well.
    const auto result = run_captured(
        "/bin/sh", {"-c", "echo $$ > '" + pid_file.string() + "'; sleep 30 & echo waiting; sleep 30"}, 300ms);
    EXPECT_FALSE(result.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

#else

TEST(RunCaptured, CapturesStandardOutputAndExitCode) {
    const auto echoed = run_captured("cmd", {"/C", "echo", "1.2.3"}, 10s);
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->exit_code, 0);
    EXPECT_EQ(echoed->standard_output, "1.2.3\r\n");

    const auto failed = run_captured("cmd", {"/C", "exit", "3"}, 10s);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->exit_code, 3);

    EXPECT_FALSE(run_captured("tallymere-no-such-program", {"--version"}, 10s).has_value());
}

TEST(RunCaptured, CommandScriptRunsThroughCmdOnly) {
    TemporaryFolder folder;
    write_file(folder.path() / "claude.cmd", "@echo 2.1.197 (Claude Code)\r\n");
    EnvironmentGuard env;
    const auto old_path = []() {
        wchar_t buffer[32768];
        const DWORD length = ::GetEnvironmentVariableW(L"PATH", buffer, 32768);
        return std::wstring(buffer, length);
    }();
    env.set(L"PATH", folder.path().wstring() + L";" + old_path);

    EXPECT_FALSE(run_captured("claude", {"--version"}, 10s).has_value());
    const auto via_cmd = run_captured("cmd", {"/C", "claude", "--version"}, 10s);
    ASSERT_TRUE(via_cmd.has_value());
    EXPECT_EQ(via_cmd->exit_code, 0);
    EXPECT_EQ(via_cmd->standard_output, "2.1.197 (Claude Code)\r\n");
}

TEST(RunCaptured, ChildThatOutlivesTheLimitIsEnded) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_captured("cmd", {"/C", "for /L %i in (1,1,2000000000) do @rem"}, 500ms);
    EXPECT_FALSE(result.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

#endif

}  // namespace
}  // namespace tallymere::platform
