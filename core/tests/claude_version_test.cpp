#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support/scoped_env.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/core/fetch.hpp"

namespace tallymere {
namespace {

// Puts a "claude" on PATH that prints `output` and exits with `code`.
class FakeClaude {
public:
    FakeClaude() { env_.set("PATH", folder_.path().string() + ":/usr/bin:/bin"); }
    // A "claude" whose --version runs `script` instead.
    void install_script(const std::string& script) {
        const auto file = folder_.write("claude", "#!/bin/sh\n" + script + "\n");
        ::chmod(file.c_str(), 0755);
    }
    void install(const std::string& output, int code = 0) {
        std::string escaped;
        for (unsigned char c : output) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            escaped += octal;
        }
        const auto script = folder_.write("claude", "#!/bin/sh\n[ \"$1\" = --version ] || exit 9\nprintf '" +
                                                        escaped + "'\nexit " + std::to_string(code) + "\n");
        ::chmod(script.c_str(), 0755);
    }

private:
    test::TemporaryFolder folder_;
    test::ScopedEnv env_;
};

TEST(ClaudeVersion, FirstWordStartingWithADigit) {
    struct Case {
        const char* output;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"2.1.197 (Claude Code)\n", "2.1.197"},
        {"Claude Code v2 2.3.0-beta.1\n", "2.3.0-beta.1"},
        {"  \t\n1.0.0", "1.0.0"},
        {"2.1.198\xC2\xA0(Claude Code)", "2.1.198"},        // no-break space separates
        {"\xE3\x80\x80" "3.0.0\xE2\x80\xA8x", "3.0.0"},      // ideographic space, line separator
        {"v2.1.197 (Claude Code)\n", std::nullopt},          // every word starts with a letter
        {"\xFF" "2.1.197\n", std::nullopt},                  // replacement character first
        {"", std::nullopt},
    };
    FakeClaude claude;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        claude.install(c.output);
        EXPECT_EQ(detect_claude_version(false), c.version);
        EXPECT_EQ(detect_claude_version(true), c.version);
    }
}

TEST(ClaudeVersion, FallsBackWhenNoAttemptGivesAVersion) {
    FakeClaude claude;
    claude.install("2.2.0 (Claude Code)\n", 1);  // a failing exit code is no answer
    EXPECT_EQ(detect_claude_version(false), std::nullopt);
    EXPECT_EQ(claude_code_version(), "2.1.197");
    claude.install("Claude Code\n");
    EXPECT_EQ(claude_code_version(), "2.1.197");
    claude.install("2.2.0 (Claude Code)\n");
    EXPECT_EQ(claude_code_version(), "2.2.0");
}

TEST(ClaudeVersion, AClientThatPrintsWithoutEndGivesNoVersion) {
    FakeClaude claude;
    for (const char* script : {
             "exec yes 9.9.9",                                  // ended once past the cap
             "yes 9.9.9 | head -c 1048576; exit 0",             // 1 MiB and a normal end: no version line
         }) {
        SCOPED_TRACE(script);
        claude.install_script(script);
        EXPECT_EQ(detect_claude_version(false), std::nullopt);
        EXPECT_EQ(claude_code_version(), "2.1.197");
    }
}

TEST(ClaudeVersion, MissingClientGivesTheFallback) {
    test::TemporaryFolder empty;
    test::ScopedEnv env;
    env.set("PATH", empty.path().string());
    EXPECT_EQ(detect_claude_version(false), std::nullopt);
    EXPECT_EQ(detect_claude_version(true), std::nullopt);
    EXPECT_EQ(claude_code_version(), "2.1.197");
}

}  // namespace
}  // namespace tallymere
