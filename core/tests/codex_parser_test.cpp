#include <gtest/gtest.h>

#include "tallymere/core/providers/codex_parser.hpp"

using namespace tallymere;

namespace {

const UtcTime now{1738314902, 0};  // 2025-01-31T09:15:02Z
constexpr std::int64_t reset = 1738333000;

ToolUsage parsed(std::string_view body, bool five_hour_enabled = true) {
    auto r = parse_codex_usage(body, now, five_hour_enabled);
    EXPECT_TRUE(r.has_value()) << body << ": " << (r ? "" : r.error());
    return r.value_or(ToolUsage{});
}

std::string window(std::string_view length, std::string_view used = "10", std::string_view reset_at = "1738333000") {
    std::string w = "{";
    if (!length.empty()) w += "\"limit_window_seconds\":" + std::string(length) + ",";
    if (!used.empty()) w += "\"used_percent\":" + std::string(used) + ",";
    if (!reset_at.empty()) w += "\"reset_at\":" + std::string(reset_at) + ",";
    w += "\"reset_after_seconds\":100}";
    return w;
}

std::string answer(const std::string& primary, const std::string& secondary, std::string_view extra = "") {
    return R"({"plan_type":"plus","rate_limit":{"allowed":true,"limit_reached":false,"primary_window":)" + primary +
           R"(,"secondary_window":)" + secondary + std::string(extra) + R"(},"credits":{"balance":"0"}})";
}

TEST(CodexParser, FullAnswer) {
    const ToolUsage u = parsed(answer(window("18000", "42"), window("604800", "7", "1738900000"), R"(,"x":1)"));
    EXPECT_EQ(u.tool, ToolKind::Codex);
    EXPECT_EQ(u.plan, "plus");
    EXPECT_EQ(u.five_hour, (UsageWindow{42.0, UtcTime{reset, 0}, 18000}));
    EXPECT_EQ(u.weekly, (UsageWindow{7.0, UtcTime{1738900000, 0}, 604800}));
    EXPECT_FALSE(u.limit_reached);
    EXPECT_FALSE(u.partial);
    EXPECT_TRUE(u.has_five_hour);
    EXPECT_TRUE(u.has_weekly);
    EXPECT_EQ(u.status, ToolStatus::ok());
    EXPECT_EQ(u.fetched_at, now);
    EXPECT_FALSE(u.stale);
}

TEST(CodexParser, WindowsAreSlottedByLength) {
    struct Case {
        const char* what;
        std::string body;
        bool has_five;
        bool has_week;
        std::uint32_t five_len;
        std::uint32_t week_len;
        double five_used;
        double week_used;
    };
    const Case cases[] = {
        {"weekly only", answer(window("604800", "33"), "null"), false, true, 18000, 604800, 0.0, 33.0},
        {"both five-hour", answer(window("18000", "1"), window("18000", "2")), true, false, 18000, 604800, 2.0, 0.0},
        {"both weekly", answer(window("604800", "1"), window("604800", "2")), false, true, 18000, 604800, 0.0, 2.0},
        {"86399 and 86400", answer(window("86400", "1"), window("86399", "2")), true, true, 86399, 86400, 2.0, 1.0},
        {"float length", answer(window("18000.0", "1"), window("604800.0", "2")), true, true, 18000, 604800, 1.0, 2.0},
        {"negative length", answer(window("-5", "1"), window("-5", "2")), true, true, 18000, 604800, 1.0, 2.0},
        {"no length", answer(window("", "1"), window("", "2")), true, true, 18000, 604800, 1.0, 2.0},
        {"string length", answer(window("\"600\"", "1"), "null"), true, false, 18000, 604800, 1.0, 0.0},
        {"modulo 2^32", answer(window("4294985296", "1"), "null"), true, false, 18000, 604800, 1.0, 0.0},
        {"huge length", answer(window("18446744073709551615", "1"), "null"), false, true, 18000, 4294967295u, 0.0, 1.0},
        {"beyond 64 bits", answer(window("18446744073709551616", "1"), "null"), true, false, 18000, 604800, 1.0, 0.0},
        {"zero length", answer(window("0", "1"), "null"), true, false, 0, 604800, 1.0, 0.0},
        {"rate_limit null", R"({"rate_limit":null})", false, false, 18000, 604800, 0.0, 0.0},
        {"rate_limit array", R"({"rate_limit":[{"primary_window":{}}]})", false, false, 18000, 604800, 0.0, 0.0},
        {"window not an object", answer("\"soon\"", "null"), true, false, 18000, 604800, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const ToolUsage u = parsed(c.body);
        EXPECT_EQ(u.has_five_hour, c.has_five) << c.what;
        EXPECT_EQ(u.has_weekly, c.has_week) << c.what;
        EXPECT_EQ(u.five_hour.window_seconds, c.five_len) << c.what;
        EXPECT_EQ(u.weekly.window_seconds, c.week_len) << c.what;
        EXPECT_EQ(u.five_hour.used_percent, c.five_used) << c.what;
        EXPECT_EQ(u.weekly.used_percent, c.week_used) << c.what;
    }
    // An empty slot resets at now plus its length and is not incomplete.
    const ToolUsage empty = parsed(R"({"rate_limit":null})");
    EXPECT_EQ(empty.five_hour.resets_at, add_seconds(now, 18000));
    EXPECT_EQ(empty.weekly.resets_at, add_seconds(now, 604800));
    EXPECT_FALSE(empty.partial);
    EXPECT_FALSE(empty.limit_reached);
    EXPECT_EQ(empty.plan, "unknown");
}

TEST(CodexParser, ResetTimesAndPartial) {
    struct Case {
        const char* what;
        std::string window;
        bool five_hour_enabled;
        bool partial;
        UtcTime resets_at;
    };
    const Case cases[] = {
        {"before 1970", window("18000", "1", "-1"), true, false, {-1, 0}},
        {"missing reset", window("18000", "1", ""), true, true, add_seconds(now, 18000)},
        {"missing reset, hidden", window("18000", "1", ""), false, false, add_seconds(now, 18000)},
        {"float reset", window("18000", "1", "1735689600.0"), true, true, add_seconds(now, 18000)},
        {"reset above i64", window("18000", "1", "9223372036854775808"), true, true, add_seconds(now, 18000)},
        {"reset beyond the calendar", window("18000", "1", "9223372036854775807"), true, true, add_seconds(now, 18000)},
        {"string reset", window("18000", "1", "\"1738333000\""), true, true, add_seconds(now, 18000)},
        {"missing percent", window("18000", "", "1738333000"), true, true, {reset, 0}},
        {"null percent", window("18000", "null", "1738333000"), true, true, {reset, 0}},
        {"percent of 7 days length", window("7200", "1", ""), true, true, add_seconds(now, 7200)},
    };
    for (const auto& c : cases) {
        const ToolUsage u = parsed(answer(c.window, window("604800")), c.five_hour_enabled);
        EXPECT_EQ(u.partial, c.partial) << c.what;
        EXPECT_EQ(u.five_hour.resets_at, c.resets_at) << c.what;
        EXPECT_EQ(u.has_five_hour, c.five_hour_enabled) << c.what;
    }
    const ToolUsage weekly_gap = parsed(answer(window("18000"), window("604800", "1", "")), false);
    EXPECT_TRUE(weekly_gap.partial);
    EXPECT_EQ(weekly_gap.weekly.resets_at, add_seconds(now, 604800));
}

TEST(CodexParser, HiddenFiveHourWindowKeepsTheVendorValues) {
    const ToolUsage u = parsed(answer(window("18000", "55"), window("604800", "7")), false);
    EXPECT_FALSE(u.has_five_hour);
    EXPECT_TRUE(u.has_weekly);
    EXPECT_EQ(u.five_hour, (UsageWindow{55.0, UtcTime{reset, 0}, 18000}));
    EXPECT_FALSE(u.partial);
}

TEST(CodexParser, PlanAndLimitFlag) {
    EXPECT_EQ(parsed(R"({"plan_type":7,"rate_limit":{"limit_reached":"true"}})").plan, "unknown");
    EXPECT_FALSE(parsed(R"({"plan_type":7,"rate_limit":{"limit_reached":"true"}})").limit_reached);
    EXPECT_TRUE(parsed(R"({"plan_type":"pro","rate_limit":{"limit_reached":true}})").limit_reached);
    // The percentages play no part in the flag.
    EXPECT_FALSE(parsed(answer(window("18000", "100"), window("604800", "120"))).limit_reached);
    EXPECT_EQ(parsed(R"({"plan_type":"team","plan_type":"pro","rate_limit":{}})").plan, "pro");
}

TEST(CodexParser, Errors) {
    struct Case { std::string body; const char* error; };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"Unauthorized", "expected value at line 1 column 1"},
        {"{}", "missing rate_limit"},
        {R"({"plan_type":"plus"})", "missing rate_limit"},
        {"[]", "missing rate_limit"},
        {R"({"rate_limit":{}} ,)", "trailing characters at line 1 column 19"},
        {R"({"rate_limit":{"primary_window":{"used_percent":1e999}}})", "number out of range at line 1 column 53"},
        {"{\"rate_limit\":{},\n\"plan_type\":\"\xff\"}", "invalid unicode code point at line 2 column 14"},
        {std::string(129, '{'), "key must be a string at line 1 column 2"},
        {"{\"a\":" + std::string(300, '['), "recursion limit exceeded at line 1 column 133"},
    };
    for (const auto& c : cases) {
        const auto r = parse_codex_usage(c.body, now, true);
        ASSERT_FALSE(r.has_value()) << c.body;
        EXPECT_EQ(r.error(), c.error) << c.body;
    }
}

}  // namespace
