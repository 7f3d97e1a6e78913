#pragma once
// OpenAI's usage answer (status 200) to a usage record.
#include <expected>
#include <string>
#include <string_view>

#include "tallymere/core/usage.hpp"

namespace tallymere {

// An `Ok` record from `plan_type` and the `rate_limit` windows, each placed
// by its length (under 86400 s the five-hour slot, else the weekly one).
// `five_hour_enabled` decides whether the five-hour window is shown and can
// make the record partial. Errors: the JSON reader's message for a body that
// is not JSON, "missing rate_limit" when the key is absent.
std::expected<ToolUsage, std::string> parse_codex_usage(std::string_view body, UtcTime now, bool five_hour_enabled);

}  // namespace tallymere
