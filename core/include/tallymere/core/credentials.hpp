#pragma once
// The sign-in files that the two assistants' command-line clients keep in the
// user's profile. The tokens are secrets: they go into a request header and
// nowhere else.
#include <filesystem>
#include <optional>
#include <string>

namespace tallymere {

struct ClaudeCredentials {
    std::string access_token;
    std::string subscription_type;  // "unknown" when the file names none
};

struct CodexCredentials {
    std::string access_token;
    std::string account_id;  // may be empty
};

// <profile>/.claude/.credentials.json and <profile>/.codex/auth.json, the
// profile being platform::profile_folder() (relative to the working folder
// when that is empty). Absent on any failure: missing, unreadable, not UTF-8,
// not JSON, or without the required string values.
std::optional<ClaudeCredentials> read_claude_credentials();
std::optional<CodexCredentials> read_codex_credentials();

std::optional<ClaudeCredentials> read_claude_credentials(const std::filesystem::path& profile);
std::optional<CodexCredentials> read_codex_credentials(const std::filesystem::path& profile);

}  // namespace tallymere
