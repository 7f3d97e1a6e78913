// Starting a downloaded installer through the shell, with a stand-in
// installer (support/installer_recorder.c) that records its command line.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/environment_guard.hpp"
#include "tallymere/platform/platform.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "windows/installer_launch.hpp"

namespace tallymere::platform {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentGuard;
using test::TemporaryFolder;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path own_folder() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return fs::path(std::wstring(buffer.data(), length)).parent_path();
}

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> found(words, words + count);
    ::LocalFree(words);
    return found;
}

std::wstring widen(const std::string& utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The only file in `folder`.
fs::path only_file(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
}

class WindowsInstall : public testing::Test {
protected:
    void SetUp() override {
        record_ = dir_.path() / "record.txt";
        env_.set(L"TALLYMERE_RECORD_FILE", record_.wstring());
        fs::create_directories(temp_);
        fs::create_directories(system_);
        recorder_ = bytes(read(own_folder() / "installer_recorder.exe"));
        ASSERT_GT(recorder_.size(), 1000u);
    }

    void TearDown() override {
        // The recorder may still be running from the folder for a moment.
        for (int i = 0; i < 100 && !fs::is_empty(temp_); ++i) {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(temp_)) fs::remove(entry.path(), ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The recorded command line, once the stand-in has written it.
    std::wstring recorded_line() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return widen(read(record_));
    }

    TemporaryFolder dir_;
    EnvironmentGuard env_;
    fs::path record_;
    fs::path temp_ = dir_.path() / "temp folder";
    fs::path system_ = dir_.path() / "system";
    std::vector<std::uint8_t> recorder_;
};

TEST_F(WindowsInstall, AnExecutableInstallerRunsPassivelyAsAnUpdateWithTheProgramsArguments) {
    const std::vector<std::string> args{"--minimized", "two words", "say \"hi\"", "C:\\dir with space\\",
                                        "\xE6\x97\xA5\xE6\x9C\xAC"};
    auto started = windows::start_installer(recorder_, args, temp_, system_);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(*started);

    const auto words = split_command_line(recorded_line());
    const fs::path file = only_file(temp_);
    EXPECT_TRUE(file.filename().wstring().starts_with(L"tallymere-update-"));
    EXPECT_EQ(file.extension(), L".exe");
    EXPECT_EQ(bytes(read(file)), recorder_);
    const std::vector<std::wstring> expected{file.wstring(), L"/P", L"/R", L"/UPDATE", L"/ARGS", L"--minimized",
                                             L"two words", L"say \"hi\"", L"C:\\dir with space\\", L"\u65E5\u672C"};
    EXPECT_EQ(words, expected);
}

TEST_F(WindowsInstall, AWindowsInstallerPackageGoesToMsiexecOfTheSystemFolder) {
    fs::copy_file(own_folder() / "installer_recorder.exe", system_ / "msiexec.exe");
    std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    package.append(504, '\0');
    auto started = windows::start_installer(bytes(package), {"--minimized", "two words"}, temp_, system_);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(*started);

    const std::wstring line = recorded_line();
    const fs::path file = only_file(temp_);
    EXPECT_EQ(file.extension(), L".msi");
    EXPECT_EQ(read(file), package);
    const auto words = split_command_line(line);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(fs::path(words[0]), system_ / "msiexec.exe");
    // The property's value as msiexec reads it: in quotes, inner quotes doubled.
    const std::wstring tail = L" /i \"" + file.wstring() +
                              L"\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--minimized \"\"two words\"\"\"";
    EXPECT_TRUE(line.ends_with(tail)) << fs::path(line).string();
}

TEST_F(WindowsInstall, APackageOfNoWindowsKindIsRefusedAndNothingIsWrittenOrStarted) {
    struct Case {
        std::string package;
        std::string error;
    };
    const std::string refused = "the update package is neither an executable installer nor a Windows Installer package";
    const std::vector<Case> cases{
        {"", refused},
        {"M", refused},
        {"PK\x03\x04 a zip archive", refused},
        {"!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n", refused + " but a Debian package"},
    };
    for (const auto& c : cases) {
        auto started = windows::start_installer(bytes(c.package), {}, temp_, system_);
        ASSERT_FALSE(started) << c.package;
        EXPECT_EQ(started.error(), c.error);
        auto installed = install_update_package(bytes(c.package), {});
        ASSERT_FALSE(installed) << c.package;
        EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_TRUE(fs::is_empty(temp_));
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(WindowsInstall, TheProgramEndsWithExitCodeZeroWhetherOrNotTheInstallerStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child that EXPECT_EXIT starts runs this test again from its start,
    // in a fixture of its own: the folders both use come from the parent.
    fs::path shared = dir_.path();
    if (auto parent = ::_wgetenv(L"TALLYMERE_TEST_SHARED_FOLDER")) shared = parent;
    env_.set(L"TALLYMERE_TEST_SHARED_FOLDER", shared.wstring());
    const fs::path temp = shared / "temp folder";
    const fs::path record = shared / "record.txt";
    env_.set(L"TALLYMERE_RECORD_FILE", record.wstring());
    // The public call writes to the user's temporary folder: this test's.
    env_.set(L"TMP", temp.wstring());
    env_.set(L"TEMP", temp.wstring());
    const auto install = [&](const std::vector<std::uint8_t>& package, const std::vector<std::string>& args) {
        if (shared != dir_.path()) fs::remove_all(dir_.path());
        (void)install_update_package(package, args);
    };

    EXPECT_EXIT(install(recorder_, {"--minimized"}), testing::ExitedWithCode(0), "");
    record_ = record;
    const auto words = split_command_line(recorded_line());
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(fs::path(words[0]).parent_path(), temp);
    EXPECT_EQ(words[4], L"/ARGS");
    EXPECT_EQ(words[5], L"--minimized");

    // "MZ" and nothing runnable after it: the shell cannot start it.
    EXPECT_EXIT(install(bytes("MZ, but no program"), {}), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tallymere::platform
#endif
