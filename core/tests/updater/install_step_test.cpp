// The install step, the part of an install that runs as root, driven through
// the program's side as an install is: stand-ins for pkexec that wait as a
// password prompt does, or that hand the step other bytes, while another
// process of the user tries to swap the package.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/minisign_keys.hpp"
#include "support/scoped_env.hpp"
#include "tallymere/core/updater/install_step.hpp"
#include "tallymere/platform/platform.hpp"
#include "tallymere/testing/temporary_folder.hpp"

namespace tallymere::updater {
namespace {

namespace fs = std::filesystem;
using tallymere::test::MinisignKeys;

const MinisignKeys& keys() {
    static const MinisignKeys k;
    return k;
}

const std::string kPackage =
    "!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n" + std::string(300'000, '\x5A');
const std::string kTampered =
    "!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n" + std::string(300'000, '\x66');

std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class InstallStep : public ::testing::Test {
protected:
    void SetUp() override {
        (void)keys();  // its folder stays out of the swapper's reach
        fs::create_directories(tmp());
        fs::create_directories(work());
        env_.set("TMPDIR", tmp().string());
        env_.set("TALLYMERE_PROBE_PUBKEY", keys().public_key());
        env_.set("TALLYMERE_PROBE_WORK", work().string());
        env_.set("TALLYMERE_PROBE_TOOL", script("apt-get", "cp \"$1\" '" + (dir_.path() / "installed").string() + "'"));
        dir_.write("tampered.deb", kTampered);
    }

    std::string script(const std::string& name, const std::string& body) {
        const auto file = dir_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(file, fs::perms::owner_all);
        return file.string();
    }

    // The program's side with `elevate` standing in for pkexec.
    std::expected<void, std::string> install(const std::string& elevate, const std::string& signature) {
        platform::PackageCommands commands;
        commands.elevate = {script("pkexec", elevate)};
        commands.install_step = {TALLYMERE_INSTALL_STEP_PROBE, std::string(kInstallStepOption)};
        commands.kept_environment = {"TALLYMERE_PROBE_PUBKEY", "TALLYMERE_PROBE_WORK", "TALLYMERE_PROBE_TOOL"};
        return platform::install_debian_package(bytes(kPackage), signature, commands, false);
    }

    fs::path tmp() const { return dir_.path() / "tmp"; }
    fs::path work() const { return dir_.path() / "work"; }  // root's own folder in the real install
    fs::path installed() const { return dir_.path() / "installed"; }

    test::TemporaryFolder dir_;
    test::ScopedEnv env_;
};

TEST_F(InstallStep, ASwapDuringThePromptChangesNothingThatIsInstalled) {
    // Another process of the user: while the prompt is open it replaces
    // every file it can reach where the program keeps its temporary files.
    const std::string signature = keys().sign(kPackage);
    std::atomic<bool> prompting{true};
    std::atomic<int> swapped{0};
    std::thread swapper([&] {
        while (prompting) {
            std::error_code error;
            for (fs::recursive_directory_iterator it(tmp(), error), end; !error && it != end; it.increment(error)) {
                if (it->is_regular_file(error)) {
                    std::ofstream(it->path(), std::ios::binary | std::ios::trunc) << kTampered;
                    ++swapped;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto result = install("sleep 1\nexec \"$@\"", signature);
    prompting = false;
    swapper.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read(installed()), kPackage) << "the package tool gets the verified bytes";
    EXPECT_EQ(swapped, 0) << "there was no file to swap";
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(InstallStep, TheStepChecksWhatItGetsItselfAndRunsNothingElse) {
    const std::string good = keys().sign(kPackage);
    const struct {
        const char* name;
        std::string elevate;  // what the stand-in pkexec does with the step
        std::string signature;
        std::string error;
    } cases[] = {
        // Whatever reaches the root side: other bytes on its input, another
        // signature, or another call of the step.
        {"other bytes", "exec \"$@\" < '" + (dir_.path() / "tampered.deb").string() + "'", good,
         "the update package does not match its signature"},
        {"a signature of another package", "exec \"$@\"", keys().sign(kTampered),
         "the update package does not match its signature"},
        {"not a signature", "exec \"$@\"", "bm90IGEgc2lnbmF0dXJl", "the update signature is not a minisign signature"},
        {"a longer call", "exec \"$@\" --also", good, "the install step takes the package's signature and nothing else"},
        {"no input", "exec \"$@\" < /dev/null", good, "the update package does not match its signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = install(c.elevate, c.signature);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_FALSE(fs::exists(installed())) << "the package tool did not run";
        EXPECT_TRUE(fs::is_empty(work()));
    }
    // The same step with the verified package installs it.
    ASSERT_TRUE(install("exec \"$@\"", good));
    EXPECT_EQ(read(installed()), kPackage);
}

TEST_F(InstallStep, TheToolsFailureComesBackAsTheStepsReason) {
    env_.set("TALLYMERE_PROBE_TOOL",
             script("apt-get", "echo 'E: Sub-process /usr/bin/dpkg returned an error code (1)'; exit 100"));
    const auto result = install("exec \"$@\"", keys().sign(kPackage));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "apt-get failed with exit status 100: E: Sub-process /usr/bin/dpkg returned an error code (1)");
}

}  // namespace
}  // namespace tallymere::updater
#endif
