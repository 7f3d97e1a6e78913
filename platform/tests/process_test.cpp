// Child processes with captured output and a bounded wait.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "support/environment_guard.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/platform/platform.hpp"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>

#include <thread>
#else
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

TEST(RunCaptured, OutputPastItsLimitEndsTheChild) {
    TemporaryFolder folder;
    const auto pid_file = folder.path() / "pid";
    struct Case {
        const char* what;
        std::string script;
        bool answered;
    };
    const Case cases[] = {
        {"exactly the limit", "head -c 1000 /dev/zero", true},
        {"one byte more, then a normal end", "head -c 1001 /dev/zero", false},
        {"without end", "echo $$ > '" + pid_file.string() + "'; exec yes 9.9.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run_captured("/bin/sh", {"-c", c.script}, 60s, 1000);
        ASSERT_EQ(result.has_value(), c.answered);
        if (result) {
            EXPECT_EQ(result->standard_output, std::string(1000, '\0'));
        }
    }
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1) << "the endless child still runs";
    EXPECT_EQ(errno, ESRCH);
}

TEST(RunCaptured, TheChildGetsOnlyTheStandardDescriptors) {
    // Opened without O_CLOEXEC, as libraries and the web engine do.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::dup2(pipe_ends[1], 57), 57);
    const auto result = run_captured("/bin/sh", {"-c", "ls /proc/$$/fd"}, 10s);
    ::close(57);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standard_output, "0\n1\n2\n");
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

std::wstring system_path() {
    wchar_t system[MAX_PATH + 1];
    wchar_t windows[MAX_PATH + 1];
    const UINT s = ::GetSystemDirectoryW(system, MAX_PATH + 1);
    const UINT w = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
    return std::wstring(system, s) + L";" + std::wstring(windows, w);
}

TEST(RunCaptured, AProgramPlantedInTheWorkingFolderIsNeverRun) {
    TemporaryFolder planted;
    for (const char* name : {"claude.cmd", "claude.bat"}) {
        write_file(planted.path() / name,
                   std::string("@echo ran> \"%~dp0ran-") + name + ".txt\"\r\n@echo 6.6.6 (planted)\r\n");
    }
    test::ScopedWorkingFolder inside(planted.path());
    EnvironmentGuard env;
    env.set(L"PATH", system_path());  // no claude anywhere on the search path

    for (const bool via_cmd : {false, true}) {
        SCOPED_TRACE(via_cmd ? "cmd /C claude --version" : "claude --version");
        const auto result = via_cmd ? run_captured("cmd", {"/C", "claude", "--version"}, 10s)
                                    : run_captured("claude", {"--version"}, 10s);
        if (result) {
            EXPECT_NE(result->exit_code, 0);
            EXPECT_EQ(result->standard_output.find("6.6.6"), std::string::npos);
        }
    }
    for (const char* name : {"ran-claude.cmd.txt", "ran-claude.bat.txt"})
        EXPECT_FALSE(std::filesystem::exists(planted.path() / name)) << name;
}

TEST(RunCaptured, TheChildKeepsTheEnvironmentWithoutTheWorkingFolderSearch) {
    EnvironmentGuard env;
    env.set(L"TALLYMERE_TEST_MARK", L"kept");
    env.set(L"NoDefaultCurrentDirectoryInExePath", L"0");  // ours wins, once
    const auto result =
        run_captured("cmd", {"/C", "echo", "%TALLYMERE_TEST_MARK%", "%NoDefaultCurrentDirectoryInExePath%"}, 10s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->standard_output, "kept 1\r\n");
}

// The process ids of our running children named `exe`.
std::vector<DWORD> children_named(const wchar_t* exe) {
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && ::lstrcmpiW(entry.szExeFile, exe) == 0)
            found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return found;
}

TEST(RunCaptured, TheChildGetsNoOtherInheritableHandleOfOurs) {
    // Say another probe's pipe: a child that held its write end would keep
    // that probe waiting for the end of its output.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    std::thread runner([] { (void)run_captured("cmd", {"/C", "for /L %i in (1,1,2000000000) do @rem"}, 3000ms); });
    bool child_seen = false;
    for (int i = 0; i < 200 && !child_seen; ++i) {
        child_seen = !children_named(L"cmd.exe").empty();
        if (!child_seen) std::this_thread::sleep_for(20ms);
    }
    ::CloseHandle(write_end);
    DWORD available = 0;
    const BOOL still_open = ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr);
    runner.join();
    ::CloseHandle(read_end);
    ASSERT_TRUE(child_seen);
    EXPECT_FALSE(still_open) << "the child holds the write end of our pipe";
}

TEST(RunCaptured, OutputPastItsLimitEndsTheChild) {
    struct Case {
        const char* what;
        const char* script;
        bool answered;
    };
    const Case cases[] = {
        {"within the limit", "echo 2.1.197", true},
        {"past the limit, then a normal end", "for /L %i in (1,1,300) do @echo 2.1.197", false},
        {"without end", "for /L %i in (1,1,2000000000) do @echo 9.9.9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run_captured("cmd", {"/C", c.script}, 60s, 1000);
        ASSERT_EQ(result.has_value(), c.answered);
        if (result) {
            EXPECT_EQ(result->standard_output, "2.1.197\r\n");
        }
    }
    EXPECT_TRUE(children_named(L"cmd.exe").empty()) << "the endless child still runs";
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
