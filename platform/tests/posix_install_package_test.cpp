// Installing a Debian update package through the package tool, with small
// shell scripts standing in for the tool and for pkexec.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "posix/debian_package_install.hpp"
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
        env_.set("TMPDIR", (dir_.path() / "tmp").string());
        fs::create_directories(dir_.path() / "tmp");
    }

    // A stand-in that writes its arguments, then the package file's mode,
    // owner and its folder's mode to `record`, copies the package to `copy`
    // and ends with `tail` (by default: exit 0).
    fs::path tool(const std::string& name, const std::string& tail = "exit 0") {
        const auto record = dir_.path() / (name + ".record");
        const auto file = dir_.write("bin/" + name,
            "#!/bin/sh\n"
            "for a; do last=$a; echo \"$a\"; done > '" + record.string() + "'\n"
            "stat -c '%a %u' \"$last\" >> '" + record.string() + "'\n"
            "stat -c '%a' \"$(dirname \"$last\")\" >> '" + record.string() + "'\n"
            "cp \"$last\" '" + (dir_.path() / (name + ".copy")).string() + "'\n" + tail + "\n");
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    fs::path record(const std::string& name) const { return dir_.path() / (name + ".record"); }
    fs::path copy(const std::string& name) const { return dir_.path() / (name + ".copy"); }
    fs::path tmp() const { return dir_.path() / "tmp"; }

    TemporaryFolder dir_;
    EnvironmentGuard env_;
};

TEST_F(DebianInstall, AnythingButADebianPackageIsRefusedBeforeTheToolRuns) {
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
        {"<!DOCTYPE html><html>502 Bad Gateway</html>", not_deb},
        {"MZ\x90\x00\x03", not_deb + " but a Windows executable installer"},
        {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\x00\x00", 10), not_deb + " but a Windows Installer package"},
    };
    const auto apt = tool("apt-get");
    for (const auto& c : cases) {
        auto result = install_debian_package(bytes(c.package), {{apt.string()}, {}}, true);
        ASSERT_FALSE(result) << c.package;
        EXPECT_EQ(result.error(), c.error) << c.package;
    }
    EXPECT_FALSE(fs::exists(record("apt-get")));
    EXPECT_TRUE(fs::is_empty(tmp()));
    // The public call refuses the same way, whatever command it was built with.
    auto result = install_update_package(bytes("MZ"), {"--minimized"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), not_deb + " but a Windows executable installer");
}

TEST_F(DebianInstall, ThePackageToolGetsAPrivateCopyThatIsGoneAfterwards) {
    const auto apt = tool("apt-get");
    const std::string package = deb_start + std::string("data.tar.xz\0\xff", 13);
    // A GNU-style member name ("debian-binary/") is a Debian package too.
    for (const std::string& start : {package, "!<arch>\ndebian-binary/  " + package.substr(24)}) {
        ASSERT_TRUE(install_debian_package(bytes(start), {{apt.string(), "install", "--yes"}, {"/no/pkexec"}}, true));
        const auto seen = lines(record("apt-get"));
        ASSERT_EQ(seen.size(), 5u);
        EXPECT_EQ(seen[0], "install");
        EXPECT_EQ(seen[1], "--yes");
        const fs::path file = seen[2];
        EXPECT_EQ(file.filename(), "tallymere-update.deb");
        EXPECT_EQ(file.parent_path().parent_path(), tmp());
        EXPECT_EQ(seen[3], "600 " + std::to_string(::getuid()));
        EXPECT_EQ(seen[4], "700");
        EXPECT_EQ(read(copy("apt-get")), start);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(fs::is_empty(tmp())) << "the private folder is removed too";
    }
}

TEST_F(DebianInstall, WithoutRootTheToolRunsThroughTheElevationCommand) {
    const auto pkexec = tool("pkexec");
    const auto apt = tool("apt-get");
    const PackageCommands commands{{apt.string(), "install"}, {pkexec.string(), "--disable-internal-agent"}};
    ASSERT_TRUE(install_debian_package(bytes(deb_start), commands, false));
    const auto seen = lines(record("pkexec"));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], "--disable-internal-agent");
    EXPECT_EQ(seen[1], apt.string());
    EXPECT_EQ(seen[2], "install");
    EXPECT_EQ(fs::path(seen[3]).filename(), "tallymere-update.deb");
    EXPECT_FALSE(fs::exists(record("apt-get"))) << "the stand-in pkexec does not run it";

    // As root, or with no elevation command, the tool runs directly.
    fs::remove(record("pkexec"));
    ASSERT_TRUE(install_debian_package(bytes(deb_start), commands, true));
    ASSERT_TRUE(install_debian_package(bytes(deb_start), {commands.install, {}}, false));
    EXPECT_FALSE(fs::exists(record("pkexec")));
    EXPECT_EQ(lines(record("apt-get")).at(0), "install");
}

TEST_F(DebianInstall, ARefusedOrFailedInstallIsAnError) {
    struct Case {
        bool elevated;
        std::string tail;
        std::string error;
    };
    const std::vector<Case> cases{
        {true, "exit 126", "the administrator's password was not given (the prompt was dismissed)"},
        {true, "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         "pkexec could not authorise the install (exit status 127): Error executing command as another user: Not authorized"},
        {true, "echo 'E: Sub-process /usr/bin/dpkg returned an error code (1)'; exit 100",
         "apt-get failed with exit status 100: E: Sub-process /usr/bin/dpkg returned an error code (1)"},
        {false, "printf 'Reading package lists...\\nE: Unsupported file given on commandline\\nN: nothing\\n\\n'; exit 100",
         "apt-get failed with exit status 100: E: Unsupported file given on commandline"},
        // Only pkexec's own statuses have their own texts.
        {false, "exit 126", "apt-get failed with exit status 126"},
        {false, "printf 'E: caf\\303\\251 \\377\\001\\n'; exit 1", "apt-get failed with exit status 1: E: caf\xC3\xA9 ?"},
        {false, "kill -TERM $$", "apt-get was ended by signal 15 (Terminated)"},
    };
    for (const auto& c : cases) {
        // In the elevated cases the stand-in pkexec is the one that ends so.
        const auto apt = tool("apt-get", c.elevated ? "exit 0" : c.tail);
        const auto pkexec = tool("pkexec", c.elevated ? c.tail : "exit 0");
        auto result = install_debian_package(bytes(deb_start), {{apt.string()}, {pkexec.string()}}, !c.elevated);
        ASSERT_FALSE(result) << c.tail;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(fs::is_empty(tmp())) << c.tail;
    }
}

TEST_F(DebianInstall, NoTemporaryFolderOrNoToolIsAnError) {
    auto missing_tool = install_debian_package(bytes(deb_start), {{"/nonexistent/apt-get"}, {}}, true);
    ASSERT_FALSE(missing_tool);
    EXPECT_EQ(missing_tool.error(), "cannot start /nonexistent/apt-get: No such file or directory");
    EXPECT_TRUE(fs::is_empty(tmp()));

    const auto apt = tool("apt-get");
    env_.set("TMPDIR", (dir_.path() / "gone").string());
    auto no_folder = install_debian_package(bytes(deb_start), {{apt.string()}, {}}, true);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(),
              "cannot create a temporary folder in " + (dir_.path() / "gone").string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(record("apt-get")));
}

}  // namespace
}  // namespace tallymere::platform
#endif
