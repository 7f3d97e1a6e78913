#pragma once
// Anthropic's usage answer (status 200) to a usage record.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tallymere/core/usage.hpp"

namespace tallymere {

// One window and whether something it needed was missing.
struct ParsedWindow {
    UsageWindow window;
    bool incomplete = false;
    bool operator==(const ParsedWindow&) const = default;
};

// An `Ok` record from the answer's `five_hour` and `seven_day` windows, gaps
// filled and marked `partial`. Errors: the JSON reader's message for a body
// that is not JSON, "no usage windows in response" when neither key exists.
std::expected<ToolUsage, std::string> parse_claude_usage(std::string_view body, const std::string& plan, UtcTime now);

// The window under `key` of the parsed answer: `utilization` (a number) and
// `resets_at` (RFC 3339); a missing one gives 0.0 or now + length, incomplete.
ParsedWindow parse_claude_window(const nlohmann::json& root, std::string_view key, std::uint32_t length, UtcTime now);

}  // namespace tallymere
