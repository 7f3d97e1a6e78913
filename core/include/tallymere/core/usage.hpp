#pragma once
// Usage records: what is known about one assistant after one fetch.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "tallymere/core/datetime.hpp"

namespace tallymere {

enum class ToolKind : std::uint8_t { Claude = 0, Codex = 1 };

struct ToolStatus {
    enum class Kind : std::uint8_t { Ok, AuthExpired, NotInstalled, RateLimited, FetchError };
    Kind kind = Kind::Ok;
    std::string message;  // FetchError only

    static ToolStatus ok() { return {Kind::Ok, {}}; }
    static ToolStatus auth_expired() { return {Kind::AuthExpired, {}}; }
    static ToolStatus not_installed() { return {Kind::NotInstalled, {}}; }
    static ToolStatus rate_limited() { return {Kind::RateLimited, {}}; }
    static ToolStatus fetch_error(std::string m) { return {Kind::FetchError, std::move(m)}; }
    bool operator==(const ToolStatus&) const = default;
};

struct UsageWindow {
    double used_percent = 0.0;
    UtcTime resets_at;
    std::uint32_t window_seconds = 0;
    bool operator==(const UsageWindow&) const = default;
};

struct ToolUsage {
    ToolKind tool = ToolKind::Claude;
    std::string plan;
    UsageWindow five_hour;
    UsageWindow weekly;
    bool limit_reached = false;
    ToolStatus status;
    UtcTime fetched_at;
    bool stale = false;
    bool partial = false;
    bool has_five_hour = true;
    bool has_weekly = true;
    bool operator==(const ToolUsage&) const = default;
};

struct FetchResults {
    std::optional<ToolUsage> claude;
    std::optional<ToolUsage> codex;
};

}  // namespace tallymere
