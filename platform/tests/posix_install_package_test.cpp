// Installing a Debian update package: the program's side hands the package
// to the install step, the install step's side runs the package tool on its
// own copy. Small shell scripts stand in for the step, pkexec and the tool.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "posix/run_to_end.hpp"
#include "support/environment_guard.hpp"
#include "tallymere/platform/platform.hpp"
#include "tallymere/testing/temporary_folder.hpp"

namespace tallymere::platform {
namespace {

namespace fs = std::filesystem;
using test::EnvironmentGuard;
using test::TemporaryFolder;

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The start of what dpkg-deb writes: the ar magic, then the header of the
// "debian-binary" member and its contents.
const std::string deb_start = "!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n";

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> found;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) found.push_back(line);
    return found;
}

class DebianInstall : public testing::Test {
protected:
    void SetUp() override {
        env_.set("TMPDIR", tmp().string());
        fs::create_directories(tmp());
        fs::create_directories(work());
    }

    // A stand-in that writes its arguments to `record`, then (when its last
    // argument is a file) the file's mode and owner and its folder's mode,
    // copies its standard input or that file to `copy` and ends with `tail`.
    fs::path tool(const std::string& name, const std::string& tail = "exit 0") {
        const auto record = dir_.path() / (name + ".record");
        const auto copy = dir_.path() / (name + ".copy");
        const auto file = dir_.write("bin/" + name,
            "#!/bin/sh\n"
            "for a; do last=$a; echo \"$a\"; done > '" + record.string() + "'\n"
            "if [ -f \"$last\" ]; then\n"
            "  stat -c '%a %u' \"$last\" >> '" + record.string() + "'\n"
            "  stat -c '%a' \"$(dirname \"$last\")\" >> '" + record.string() + "'\n"
            "  cp \"$last\" '" + copy.string() + "'\n"
            "else cat > '" + copy.string() + "'; fi\n" + tail + "\n");
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    fs::path record(const std::string& name) const { return dir_.path() / (name + ".record"); }
    fs::path copy(const std::string& name) const { return dir_.path() / (name + ".copy"); }
    fs::path tmp() const { return dir_.path() / "tmp"; }
    fs::path work() const { return dir_.path() / "work"; }

    PackageCommands commands(const fs::path& step, std::vector<std::string> elevate = {}) const {
        PackageCommands c;
        c.install_step = {step.string(), "--install-update"};
        c.elevate = std::move(elevate);
        return c;
    }

    TemporaryFolder dir_;
    EnvironmentGuard env_;
};

TEST_F(DebianInstall, AnythingButADebianPackageIsRefusedBeforeAnythingRuns) {
    struct Case {
        std::string package;
        std::string error;
    };
    const std::string not_deb = "the update package is not a Debian package";
    const std::vector<Case> cases{
        {"", not_deb},
        {"!<arch>\n", not_deb},
        {"!<arch>\ncontrol.tar.gz  1734350000  0     0     100644  4         `\n", not_deb},
        {"!<arch>\ndebian-binaryX  1734350000  0     0     100644  4         `\n", not_deb},
        {"!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n", not_deb},
        {"!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n1.0\n", not_deb},
        {"<!DOCTYPE html><html>502 Bad Gateway</html>", not_deb},
        {"MZ\x90\x00\x03", not_deb + " but a Windows executable installer"},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), not_deb + " but a Windows Installer package"},
    };
    const auto step = tool("step");
    PackageCommands c = commands(step);
    c.install = {tool("apt-get").string()};
    for (const auto& c2 : cases) {
        auto handed = install_debian_package(bytes(c2.package), "sig", c, true);
        ASSERT_FALSE(handed) << c2.package;
        EXPECT_EQ(handed.error(), c2.error) << c2.package;
        auto ran = run_package_tool(bytes(c2.package), c);
        ASSERT_FALSE(ran) << c2.package;
        EXPECT_EQ(ran.error(), c2.error) << c2.package;
        EXPECT_EQ(check_update_package_kind(bytes(c2.package)).error(), c2.error);
    }
    EXPECT_FALSE(fs::exists(record("step")));
    EXPECT_FALSE(fs::exists(record("apt-get")));
    EXPECT_TRUE(fs::is_empty(tmp()));
    EXPECT_TRUE(check_update_package_kind(bytes(deb_start)));
}

TEST_F(DebianInstall, TheInstallStepGetsThePackageOnItsInputAndNoFile) {
    const auto step = tool("step");
    const std::string package = deb_start + std::string("data.tar.xz\0\xff", 13);
    ASSERT_TRUE(install_debian_package(bytes(package), "U0lH", commands(step), true));
    EXPECT_EQ(lines(record("step")), (std::vector<std::string>{"--install-update", "U0lH"}));
    EXPECT_EQ(read(copy("step")), package);
    EXPECT_TRUE(fs::is_empty(tmp())) << "nothing of the package is written on this side";
}

TEST_F(DebianInstall, WithoutRootTheStepRunsThroughTheElevationCommand) {
    const auto pkexec = tool("pkexec");
    const auto step = tool("step");
    const auto c = commands(step, {pkexec.string(), "--disable-internal-agent"});
    ASSERT_TRUE(install_debian_package(bytes(deb_start), "U0lH", c, false));
    EXPECT_EQ(lines(record("pkexec")),
              (std::vector<std::string>{"--disable-internal-agent", step.string(), "--install-update", "U0lH"}));
    EXPECT_EQ(read(copy("pkexec")), deb_start) << "the package reaches the elevation command's input";
    EXPECT_FALSE(fs::exists(record("step"))) << "the stand-in pkexec does not run it";

    // As root, or with no elevation command, the step runs directly.
    fs::remove(record("pkexec"));
    ASSERT_TRUE(install_debian_package(bytes(deb_start), "U0lH", c, true));
    ASSERT_TRUE(install_debian_package(bytes(deb_start), "U0lH", commands(step), false));
    EXPECT_FALSE(fs::exists(record("pkexec")));
    EXPECT_EQ(lines(record("step")).at(0), "--install-update");
}

TEST_F(DebianInstall, ARefusedOrFailedStepIsAnError) {
    struct Case {
        bool elevated;
        std::string tail;
        std::string error;
    };
    const std::vector<Case> cases{
        {true, "exit 126", "the administrator's password was not given (the prompt was dismissed)"},
        {true, "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         "pkexec could not authorise the install (exit status 127): Error executing command as another user: Not authorized"},
        // The step's own reason is its last line.
        {false, "echo 'the update package does not match its signature' >&2; exit 1",
         "the update package does not match its signature"},
        {false, "printf 'apt-get failed with exit status 100: E: x\\n\\n'; exit 1", "apt-get failed with exit status 100: E: x"},
        {false, "exit 3", "the install step failed with exit status 3"},
        // Only pkexec's own statuses have their own texts.
        {false, "exit 126", "the install step failed with exit status 126"},
        {false, "kill -TERM $$", "step was ended by signal 15 (Terminated)"},
    };
    for (const auto& c : cases) {
        // In the elevated cases the stand-in pkexec is the one that ends so.
        const auto step = tool("step", c.elevated ? "exit 0" : c.tail);
        const auto pkexec = tool("pkexec", c.elevated ? c.tail : "exit 0");
        auto result = install_debian_package(bytes(deb_start), "sig", commands(step, {pkexec.string()}), !c.elevated);
        ASSERT_FALSE(result) << c.tail;
        EXPECT_EQ(result.error(), c.error);
    }
    auto missing = install_debian_package(bytes(deb_start), "sig", commands("/nonexistent/tallymere"), true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "cannot start /nonexistent/tallymere: No such file or directory");
}

TEST_F(DebianInstall, ThePackageToolGetsAPrivateCopyThatIsGoneAfterwards) {
    PackageCommands c;
    c.install = {tool("apt-get").string(), "install", "--yes"};
    c.work_folder = work();
    const std::string package = deb_start + std::string("data.tar.xz\0\xff", 13);
    // A GNU-style member name ("debian-binary/") is a Debian package too.
    for (const std::string& start : {package, "!<arch>\ndebian-binary/  " + package.substr(24)}) {
        ASSERT_TRUE(run_package_tool(bytes(start), c));
        const auto seen = lines(record("apt-get"));
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[0], "install");
        EXPECT_EQ(seen[1], "--yes");
        const fs::path file = seen[2];
        EXPECT_EQ(file.filename(), "tallymere-update.deb");
        EXPECT_EQ(file.parent_path().parent_path(), work());
        EXPECT_EQ(seen[3], "600 " + std::to_string(::getuid()));
        EXPECT_EQ(seen[4], "700");
        EXPECT_EQ(read(copy("apt-get")), start);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::is_empty(work())) << "the private folder is removed too";
    }
}

TEST_F(DebianInstall, AFailedToolIsAnErrorWithItsTellingLine) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"echo 'E: Sub-process /usr/bin/dpkg returned an error code (1)'; exit 100",
         "apt-get failed with exit status 100: E: Sub-process /usr/bin/dpkg returned an error code (1)"},
        {"printf 'Reading package lists...\\nE: Unsupported file given on commandline\\nN: nothing\\n\\n'; exit 100",
         "apt-get failed with exit status 100: E: Unsupported file given on commandline"},
        {"exit 126", "apt-get failed with exit status 126"},
        {"printf 'E: caf\\303\\251 \\377\\001\\n'; exit 1", "apt-get failed with exit status 1: E: caf\xC3\xA9 ?"},
        // Bidirectional controls would turn the banner's text around: they
        // go the way control characters go.
        {"printf 'E: \\342\\200\\256gnp.exe\\342\\200\\254 \\342\\201\\246x\\342\\201\\251 \\342\\200\\252y\\342\\200\\255\\n'; exit 1",
         "apt-get failed with exit status 1: E:  gnp.exe   x   y"},
        {"kill -TERM $$", "apt-get was ended by signal 15 (Terminated)"},
    };
    for (const auto& [tail, error] : cases) {
        PackageCommands c;
        c.install = {tool("apt-get", tail).string()};
        c.work_folder = work();
        auto result = run_package_tool(bytes(deb_start), c);
        ASSERT_FALSE(result) << tail;
        EXPECT_EQ(result.error(), error);
        EXPECT_TRUE(fs::is_empty(work())) << tail;
    }
}

TEST_F(DebianInstall, NoWorkFolderOrNoToolIsAnError) {
    PackageCommands c;
    c.install = {"/nonexistent/apt-get"};
    c.work_folder = work();
    auto missing_tool = run_package_tool(bytes(deb_start), c);
    ASSERT_FALSE(missing_tool);
    EXPECT_EQ(missing_tool.error(), "cannot start /nonexistent/apt-get: No such file or directory");
    EXPECT_TRUE(fs::is_empty(work()));

    c.install = {tool("apt-get").string()};
    c.work_folder = dir_.path() / "gone";
    auto no_folder = run_package_tool(bytes(deb_start), c);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(),
              "cannot create a temporary folder in " + (dir_.path() / "gone").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(record("apt-get")));
}

// What a command started for an install sees of this process.
TEST_F(DebianInstall, CommandsGetOnlyTheStandardDescriptorsAndACleanEnvironment) {
    // Descriptors this process holds, inheritable or not, as the web
    // engine's sockets and shared memory are.
    const int inherited = ::open("/dev/null", O_RDONLY);
    const int closing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(inherited, 3);
    env_.set("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    env_.set("LD_PRELOAD", "/tmp/evil.so");
    env_.set("TALLYMERE_KEPT", "kept value");
    const auto recorder = dir_.write("bin/recorder",
        "#!/bin/sh\nls /proc/$$/fd\nenv | sort\n");
    fs::permissions(recorder, fs::perms::owner_all);
    const std::string input = deb_start;
    for (const bool feeding : {false, true}) {
        RunOptions options;
        if (feeding) options.input = {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()};
        options.kept_environment = {"TALLYMERE_KEPT", "TALLYMERE_NOT_SET"};
        auto finished = run_to_end({recorder.string()}, options);
        ASSERT_TRUE(finished) << finished.error();
        std::istringstream out(finished->output);
        std::vector<std::string> fds, env;
        for (std::string line; std::getline(out, line);) {
            if (line.find_first_not_of("0123456789") == std::string::npos) {
                fds.push_back(line);
            } else if (!line.starts_with("PWD=")) {  // the shell's own
                env.push_back(line);
            }
        }
        // The shell keeps its script open on a descriptor of its own (10).
        std::erase(fds, "10");
        EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"})) << finished->output;
        EXPECT_EQ(env, (std::vector<std::string>{"DEBIAN_FRONTEND=noninteractive", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                                 "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TALLYMERE_KEPT=kept value"}))
            << finished->output;
    }
    ::close(inherited);
    ::close(closing);
}

TEST_F(DebianInstall, ACommandThatStopsReadingItsInputDoesNotEndTheProgram) {
    const auto quitter = dir_.write("bin/quitter", "#!/bin/sh\nhead -c 10 >/dev/null\necho done\n");
    fs::permissions(quitter, fs::perms::owner_all);
    const std::vector<std::uint8_t> big(8 * 1024 * 1024, 'x');
    auto finished = run_to_end({quitter.string()}, {big, {}});
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(finished->exit_status, 0);
    EXPECT_EQ(finished->output, "done\n");
}

}  // namespace
}  // namespace tallymere::platform
#endif
