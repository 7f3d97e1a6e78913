#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "support/scoped_env.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/core/credentials.hpp"

namespace tallymere {
namespace {

using test::TemporaryFolder;

constexpr const char* kClaudeFile = ".claude/.credentials.json";
constexpr const char* kCodexFile = ".codex/auth.json";

// The JSON reader stops at 128 levels of nesting; so do the sign-in files.
std::string nested_sign_in(int levels) {
    return R"({"claudeAiOauth":{"accessToken":"t"},"x":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}
const std::string kNested128 = nested_sign_in(128);
const std::string kNested129 = nested_sign_in(129);

struct ClaudeCase {
    const char* what;
    const char* contents;  // nullptr: no file
    std::optional<ClaudeCredentials> expected;
};

TEST(ClaudeCredentials, ReadsTokenAndSubscriptionType) {
    const ClaudeCase cases[] = {
        {"full file",
         R"({"claudeAiOauth":{"accessToken":"sk-ant-oat01-x","refreshToken":"r","expiresAt":1767225600000,)"
         R"("subscriptionType":"max","rateLimitTier":"default_claude_max_20x"}})",
         ClaudeCredentials{"sk-ant-oat01-x", "max"}},
        {"no subscription type", R"({"claudeAiOauth":{"accessToken":"t"}})", ClaudeCredentials{"t", "unknown"}},
        {"subscription type not a string", R"({"claudeAiOauth":{"accessToken":"t","subscriptionType":null}})",
         ClaudeCredentials{"t", "unknown"}},
        {"empty token is still a token", R"({"claudeAiOauth":{"accessToken":""}})", ClaudeCredentials{"", "unknown"}},
        {"no file", nullptr, std::nullopt},
        {"empty file", "", std::nullopt},
        {"not JSON", "claudeAiOauth=token", std::nullopt},
        {"trailing garbage", R"({"claudeAiOauth":{"accessToken":"t"}} x)", std::nullopt},
        {"not UTF-8", "{\"claudeAiOauth\":{\"accessToken\":\"t\xff\"}}", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{\"claudeAiOauth\":{\"accessToken\":\"t\"}}", std::nullopt},
        {"root is an array", R"([{"claudeAiOauth":{"accessToken":"t"}}])", std::nullopt},
        {"oauth is a string", R"({"claudeAiOauth":"t"})", std::nullopt},
        {"token is a number", R"({"claudeAiOauth":{"accessToken":12345}})", std::nullopt},
        {"token missing", R"({"claudeAiOauth":{"subscriptionType":"pro"}})", std::nullopt},
        {"nested 128 levels beside the token", kNested128.c_str(), ClaudeCredentials{"t", "unknown"}},
        {"nested deeper than 128 levels", kNested129.c_str(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder profile;
        if (c.contents) profile.write(kClaudeFile, c.contents);
        const auto got = read_claude_credentials(profile.path());
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->access_token, c.expected->access_token);
            EXPECT_EQ(got->subscription_type, c.expected->subscription_type);
        }
    }
}

struct CodexCase {
    const char* what;
    const char* contents;
    std::optional<CodexCredentials> expected;
};

TEST(CodexCredentials, ReadsTokenAndAccountId) {
    const CodexCase cases[] = {
        {"full file",
         R"({"OPENAI_API_KEY":null,"tokens":{"id_token":"i","access_token":"eyJ.a","refresh_token":"r",)"
         R"("account_id":"acc-1"},"last_refresh":"2026-01-01T00:00:00Z"})",
         CodexCredentials{"eyJ.a", "acc-1"}},
        {"empty account id", R"({"tokens":{"access_token":"a","account_id":""}})", CodexCredentials{"a", ""}},
        {"no account id", R"({"tokens":{"access_token":"a"}})", std::nullopt},
        {"account id not a string", R"({"tokens":{"access_token":"a","account_id":7}})", std::nullopt},
        {"signed in with an API key", R"({"OPENAI_API_KEY":"sk-x"})", std::nullopt},
        {"tokens null", R"({"tokens":null})", std::nullopt},
        {"token an object", R"({"tokens":{"access_token":{},"account_id":"x"}})", std::nullopt},
        {"not JSON", "{tokens:}", std::nullopt},
        {"not UTF-8", "{\"tokens\":{\"access_token\":\"\xc3\x28\",\"account_id\":\"x\"}}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder profile;
        if (c.contents) profile.write(kCodexFile, c.contents);
        const auto got = read_codex_credentials(profile.path());
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->access_token, c.expected->access_token);
            EXPECT_EQ(got->account_id, c.expected->account_id);
        }
    }
}

// What a sign-in file's place may hold besides a sign-in file. Each must give
// no credentials at once: never wait for a writer, never read without end.
TEST(Credentials, OnlyARegularFileOfASignInFilesSizeIsRead) {
    // A real file with a token, padded with spaces to `size` bytes.
    const auto padded = [](const char* json, std::size_t size) {
        return [json, size](const std::filesystem::path& file) {
            std::string text = json;
            text.resize(size, ' ');
            std::ofstream(file, std::ios::binary) << text;
        };
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        bool read;
    };
    const char* claude = R"({"claudeAiOauth":{"accessToken":"t"}})";
    const char* codex = R"({"tokens":{"access_token":"t","account_id":"a"}})";
    for (const auto* json : {claude, codex}) {
        const Case cases[] = {
            {"FIFO", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
            {"link to /dev/zero",
             [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); }, false},
            {"3 GB sparse file",
             [](const std::filesystem::path& file) {
                 std::ofstream(file, std::ios::binary) << "{";
                 std::filesystem::resize_file(file, 3ull << 30);
             },
             false},
            {"a token padded to 2 MiB", padded(json, 2 << 20), false},
            {"a token padded to 64 KiB", padded(json, 64 << 10), true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + json);
            TemporaryFolder profile;
            const auto file = profile.path() / (json == claude ? kClaudeFile : kCodexFile);
            std::filesystem::create_directories(file.parent_path());
            c.make(file);
            const bool got = json == claude ? read_claude_credentials(profile.path()).has_value()
                                            : read_codex_credentials(profile.path()).has_value();
            EXPECT_EQ(got, c.read);
        }
    }
}

TEST(Credentials, FilesAreFoundBelowHomeOrElseTheWorkingFolder) {
    TemporaryFolder home, working;
    home.write(kClaudeFile, R"({"claudeAiOauth":{"accessToken":"home"}})");
    home.write(kCodexFile, R"({"tokens":{"access_token":"home","account_id":"h"}})");
    working.write(kClaudeFile, R"({"claudeAiOauth":{"accessToken":"cwd"}})");
    working.write(kCodexFile, R"({"tokens":{"access_token":"cwd","account_id":"w"}})");
    test::ScopedWorkingFolder in_working(working.path());
    test::ScopedEnv env;

    env.set("HOME", home.path().string());
    ASSERT_TRUE(read_claude_credentials());
    EXPECT_EQ(read_claude_credentials()->access_token, "home");
    EXPECT_EQ(read_codex_credentials()->access_token, "home");

    env.unset("HOME");
    ASSERT_TRUE(read_claude_credentials());
    EXPECT_EQ(read_claude_credentials()->access_token, "cwd");
    EXPECT_EQ(read_codex_credentials()->access_token, "cwd");
}

}  // namespace
}  // namespace tallymere
