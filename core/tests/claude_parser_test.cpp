#include <gtest/gtest.h>

#include "tallymere/core/providers/claude_parser.hpp"

using namespace tallymere;

namespace {

const UtcTime now{1738314902, 0};  // 2025-01-31T09:15:02Z

ToolUsage parsed(std::string_view body) {
    auto r = parse_claude_usage(body, "max", now);
    EXPECT_TRUE(r.has_value()) << body << ": " << (r ? "" : r.error());
    return r.value_or(ToolUsage{});
}

std::string error_of(std::string_view body) {
    const auto r = parse_claude_usage(body, "max", now);
    return r ? std::string("<ok>") : r.error();
}

TEST(ClaudeParser, FullAnswer) {
    const ToolUsage u = parsed(R"({
        "five_hour": {"utilization": 37, "resets_at": "2025-01-31T14:00:00+09:00"},
        "seven_day": {"utilization": 100.0, "resets_at": "2025-02-03T00:00:00Z"},
        "seven_day_opus": null, "extra_usage": {"is_enabled": false}, "limits": [1, 2]})");
    EXPECT_EQ(u.tool, ToolKind::Claude);
    EXPECT_EQ(u.plan, "max");
    EXPECT_EQ(u.five_hour, (UsageWindow{37.0, *parse_rfc3339("2025-01-31T05:00:00Z"), 18000}));
    EXPECT_EQ(u.weekly, (UsageWindow{100.0, *parse_rfc3339("2025-02-03T00:00:00Z"), 604800}));
    EXPECT_TRUE(u.limit_reached);
    EXPECT_FALSE(u.partial);
    EXPECT_EQ(u.status, ToolStatus::ok());
    EXPECT_EQ(u.fetched_at, now);
    EXPECT_FALSE(u.stale);
    EXPECT_TRUE(u.has_five_hour);
    EXPECT_TRUE(u.has_weekly);
}

TEST(ClaudeParser, GapsAreFilledAndMarked) {
    struct Case {
        const char* body;
        double five_percent;
        bool five_reset_from_now;
        double week_percent;
        bool week_reset_from_now;
        bool partial;
    };
    const Case cases[] = {
        {R"({"five_hour":{"utilization":12.5,"resets_at":"2025-01-31T10:00:00.512301+00:00"}})", 12.5, false, 0.0, true, true},
        {R"({"five_hour":null})", 0.0, true, 0.0, true, true},
        {R"({"seven_day":{"utilization":"50","resets_at":"2025-02-03 00:00:00Z"}})", 0.0, true, 0.0, false, true},
        {R"({"five_hour":{"utilization":1,"resets_at":null},"seven_day":{"utilization":2,"resets_at":"2025-02-03T00:00:00Z"}})",
         1.0, true, 2.0, false, true},
        {R"({"five_hour":{"utilization":1,"resets_at":"2025-02-03T00:00:00Z extra"},"seven_day":{}})", 1.0, true, 0.0, true, true},
        {R"({"five_hour":[1],"seven_day":"x"})", 0.0, true, 0.0, true, true},
        {R"({"five_hour":{"utilization":-3,"resets_at":"2025-02-03t00:00:00z"},
             "seven_day":{"utilization":250.5,"resets_at":"2025-02-03T00:00:00Z"}})", -3.0, false, 250.5, false, false},
    };
    for (const auto& c : cases) {
        const ToolUsage u = parsed(c.body);
        EXPECT_EQ(u.five_hour.used_percent, c.five_percent) << c.body;
        EXPECT_EQ(u.weekly.used_percent, c.week_percent) << c.body;
        EXPECT_EQ(u.five_hour.resets_at == add_seconds(now, 18000), c.five_reset_from_now) << c.body;
        EXPECT_EQ(u.weekly.resets_at == add_seconds(now, 604800), c.week_reset_from_now) << c.body;
        EXPECT_EQ(u.five_hour.window_seconds, 18000u);
        EXPECT_EQ(u.weekly.window_seconds, 604800u);
        EXPECT_EQ(u.partial, c.partial) << c.body;
        EXPECT_TRUE(u.has_five_hour);
        EXPECT_TRUE(u.has_weekly);
    }
}

TEST(ClaudeParser, LimitReachedAtOneHundred) {
    const std::pair<const char*, bool> cases[] = {
        {R"({"five_hour":{"utilization":99.99},"seven_day":{"utilization":99.99}})", false},
        {R"({"five_hour":{"utilization":3},"seven_day":{"utilization":100}})", true},
        {R"({"five_hour":{"utilization":100.0}})", true},
        {R"({"five_hour":{"utilization":18446744073709551615}})", true},
    };
    for (const auto& [body, reached] : cases) EXPECT_EQ(parsed(body).limit_reached, reached) << body;
}

TEST(ClaudeParser, Errors) {
    struct Case { std::string body; const char* error; };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"<html>Bad gateway</html>", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}", "no usage windows in response"},
        {"[]", "no usage windows in response"},
        {"null", "no usage windows in response"},
        {R"({"seven_day_opus":{"utilization":5}})", "no usage windows in response"},
        {R"([{"five_hour":{}}])", "no usage windows in response"},
        {R"({"five_hour":{"utilization":1e400}})", "number out of range at line 1 column 33"},
        {"\xEF\xBB\xBF{\"five_hour\":{}}", "expected value at line 1 column 1"},
        {"{\"five_hour\":{\"x\":\"\xc3\x28\"}}", "invalid unicode code point at line 1 column 20"},
        {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded at line 1 column 129"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
}

TEST(ClaudeParser, LastRepeatedKeyWins) {
    const ToolUsage u = parsed(R"({"five_hour":{"utilization":1},"five_hour":{"utilization":2,"utilization":3}})");
    EXPECT_EQ(u.five_hour.used_percent, 3.0);
}

TEST(ClaudeParser, WindowOnItsOwn) {
    const auto root = nlohmann::json::parse(R"({"w":{"utilization":5,"resets_at":"2025-01-31T10:00:00Z"}})");
    EXPECT_EQ(parse_claude_window(root, "w", 60, now),
              (ParsedWindow{UsageWindow{5.0, *parse_rfc3339("2025-01-31T10:00:00Z"), 60}, false}));
    EXPECT_EQ(parse_claude_window(root, "missing", 4294967295u, now),
              (ParsedWindow{UsageWindow{0.0, add_seconds(now, 4294967295u), 4294967295u}, true}));
    EXPECT_EQ(format_rfc3339(parse_claude_window(root, "missing", 4294967295u, now).window.resets_at),
              "2161-03-09T15:43:17Z");
}

}  // namespace
