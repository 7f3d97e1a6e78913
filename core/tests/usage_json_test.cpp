#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/usage_json.hpp"

using namespace tallymere;
using nlohmann::json;
namespace jr = tallymere::json_io;

namespace {

ToolUsage sample_usage() {
    ToolUsage u;
    u.tool = ToolKind::Codex;
    u.plan = "plus";
    u.five_hour = {37.0, {1738314902, 500'000'000}, 18000};
    u.weekly = {100.0, {1738540800, 0}, 604800};
    u.limit_reached = true;
    u.status = ToolStatus::ok();
    u.fetched_at = {1738314000, 250'000};
    u.stale = false;
    u.partial = true;
    u.has_five_hour = false;
    u.has_weekly = true;
    return u;
}

std::string text_of(const ToolUsage& u) {
    std::string out;
    write_tool_usage(u, out);
    return out;
}

std::string status_text(const ToolStatus& s) {
    std::string out;
    write_tool_status(s, out);
    return out;
}

json stored(const ToolUsage& u) { return tool_usage_to_value(u); }

TEST(ToolUsageText, KeysInFieldOrderAndCompact) {
    EXPECT_EQ(text_of(sample_usage()),
              R"({"tool":"codex","plan":"plus",)"
              R"("five_hour":{"used_percent":37.0,"resets_at":"2025-01-31T09:15:02.500Z","window_seconds":18000},)"
              R"("weekly":{"used_percent":100.0,"resets_at":"2025-02-03T00:00:00Z","window_seconds":604800},)"
              R"("limit_reached":true,"status":{"kind":"ok"},"fetched_at":"2025-01-31T09:00:00.000250Z",)"
              R"("stale":false,"partial":true,"has_five_hour":false,"has_weekly":true})");
}

TEST(ToolUsageText, StatusVariants) {
    EXPECT_EQ(status_text(ToolStatus::ok()), R"({"kind":"ok"})");
    EXPECT_EQ(status_text(ToolStatus::auth_expired()), R"({"kind":"auth_expired"})");
    EXPECT_EQ(status_text(ToolStatus::not_installed()), R"({"kind":"not_installed"})");
    EXPECT_EQ(status_text(ToolStatus::rate_limited()), R"({"kind":"rate_limited"})");
    EXPECT_EQ(status_text(ToolStatus::fetch_error("HTTP 500 Internal Server Error")),
              R"({"kind":"fetch_error","message":"HTTP 500 Internal Server Error"})");
    EXPECT_EQ(status_text(ToolStatus::fetch_error("say \"hi\"\n")),
              R"({"kind":"fetch_error","message":"say \"hi\"\n"})");
}

TEST(ToolUsageText, NanPercentIsNullInBothForms) {
    ToolUsage u = sample_usage();
    u.five_hour.used_percent = std::nan("");
    EXPECT_NE(text_of(u).find(R"("five_hour":{"used_percent":null,)"), std::string::npos);
    const json v = stored(u);
    EXPECT_TRUE(v["five_hour"]["used_percent"].is_null());
    EXPECT_FALSE(tool_usage_from_value(v).has_value());
}

TEST(ToolUsageText, ListIsAnArrayInOrder) {
    ToolUsage claude = sample_usage();
    claude.tool = ToolKind::Claude;
    const ToolUsage list[] = {claude, sample_usage()};
    const std::string text = write_tool_usage_list(list, 2);
    const auto parsed = json::parse(text);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0]["tool"], "claude");
    EXPECT_EQ(parsed[1]["tool"], "codex");
    EXPECT_EQ(write_tool_usage_list(nullptr, 0), "[]");
}

TEST(ToolUsageValue, SortedKeysAndRoundTrip) {
    ToolUsage u = sample_usage();
    u.status = ToolStatus::fetch_error("timeout");
    const json v = stored(u);
    EXPECT_EQ(v.dump(),
              R"({"fetched_at":"2025-01-31T09:00:00.000250Z",)"
              R"("five_hour":{"resets_at":"2025-01-31T09:15:02.500Z","used_percent":37.0,"window_seconds":18000},)"
              R"("has_five_hour":false,"has_weekly":true,"limit_reached":true,"partial":true,"plan":"plus","stale":false,)"
              R"("status":{"kind":"fetch_error","message":"timeout"},"tool":"codex",)"
              R"("weekly":{"resets_at":"2025-02-03T00:00:00Z","used_percent":100.0,"window_seconds":604800}})");
    EXPECT_TRUE(v["five_hour"]["used_percent"].is_number_float());
    EXPECT_TRUE(v["five_hour"]["window_seconds"].is_number_integer());
    EXPECT_EQ(tool_usage_from_value(v), u);
    // Through the store's file text and back.
    const auto reread = jr::parse_json(v.dump(2));
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(tool_usage_from_value(*reread), u);
}


std::string read_error(const json& v) {
    const auto r = tool_usage_from_value(v);
    return r ? std::string("<read>") : r.error();
}

TEST(ToolUsageRead, DefaultsForTheFourOptionalFlags) {
    json v = stored(sample_usage());
    for (const char* key : {"stale", "partial", "has_five_hour", "has_weekly"}) v.erase(key);
    v["stale_reason"] = {{"nested", {1, 2, 3}}};  // a key of its own is ignored
    const auto r = tool_usage_from_value(v);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->stale);
    EXPECT_FALSE(r->partial);
    EXPECT_TRUE(r->has_five_hour);
    EXPECT_TRUE(r->has_weekly);
}

TEST(ToolUsageRead, ArrayFormInFieldOrder) {
    const ToolUsage u = sample_usage();
    const json v = stored(u);
    json arr = json::array();
    for (const char* key : {"tool", "plan", "five_hour", "weekly", "limit_reached", "status", "fetched_at",
                            "stale", "partial", "has_five_hour", "has_weekly"}) {
        arr.push_back(v[key]);
    }
    EXPECT_EQ(tool_usage_from_value(arr), u);
    json seven(arr.begin(), arr.begin() + 7);
    const auto r = tool_usage_from_value(seven);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->partial);
    EXPECT_TRUE(r->has_five_hour);
    json six(arr.begin(), arr.begin() + 6);
    EXPECT_EQ(read_error(six), "invalid length 6, expected struct ToolUsage with 11 elements");
    json twelve = arr;
    twelve.push_back(true);
    EXPECT_EQ(read_error(twelve), "invalid length 12, expected fewer elements in array");
    // Windows and statuses may be arrays too.
    json mixed = v;
    mixed["five_hour"] = json::array({37.0, "2025-01-31T18:15:02.5+09:00", 18000});
    mixed["status"] = json::array({"fetch_error", "boom"});
    const auto m = tool_usage_from_value(mixed);
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->five_hour, u.five_hour);
    EXPECT_EQ(m->status, ToolStatus::fetch_error("boom"));
}

TEST(ToolUsageRead, UnreadableRecords) {
    const json good = stored(sample_usage());
    struct Case { const char* what; std::function<void(json&)> change; const char* error; };
    const Case cases[] = {
        {"no fetched_at", [](json& v) { v.erase("fetched_at"); }, "missing field `fetched_at`"},
        {"no tool", [](json& v) { v.erase("tool"); }, "missing field `tool`"},
        {"capital tool", [](json& v) { v["tool"] = "Claude"; }, "unknown variant `Claude`, expected `claude` or `codex`"},
        {"numeric tool", [](json& v) { v["tool"] = 0; }, "invalid type: integer `0`, expected string or map"},
        {"null percent", [](json& v) { v["weekly"]["used_percent"] = nullptr; }, "invalid type: null, expected f64"},
        {"string percent", [](json& v) { v["weekly"]["used_percent"] = "5"; },
         "invalid type: string \"5\", expected f64"},
        {"negative length", [](json& v) { v["weekly"]["window_seconds"] = -1; },
         "invalid value: integer `-1`, expected u32"},
        {"huge length", [](json& v) { v["weekly"]["window_seconds"] = 4294967296u; },
         "invalid value: integer `4294967296`, expected u32"},
        {"float length", [](json& v) { v["weekly"]["window_seconds"] = 18000.0; },
         "invalid type: floating point `18000.0`, expected u32"},
        {"window without reset", [](json& v) { v["weekly"].erase("resets_at"); }, "missing field `resets_at`"},
        {"window of four", [](json& v) { v["weekly"] = json::array({1.0, "2025-01-31T09:15:02Z", 1, 2}); },
         "invalid length 4, expected fewer elements in array"},
        {"window of two", [](json& v) { v["weekly"] = json::array({1.0, "2025-01-31T09:15:02Z"}); },
         "invalid length 2, expected struct UsageWindow with 3 elements"},
        {"window a string", [](json& v) { v["weekly"] = "full"; },
         "invalid type: string \"full\", expected struct UsageWindow"},
        {"bad date", [](json& v) { v["fetched_at"] = "yesterday"; },
         "invalid value: string \"yesterday\", expected an RFC 3339 date-time string"},
        {"numeric date", [](json& v) { v["fetched_at"] = 1738314902; },
         "invalid type: integer `1738314902`, expected an RFC 3339 date-time string"},
        {"null flag", [](json& v) { v["stale"] = nullptr; }, "invalid type: null, expected a boolean"},
        {"numeric flag", [](json& v) { v["limit_reached"] = 1; }, "invalid type: integer `1`, expected a boolean"},
        {"null plan", [](json& v) { v["plan"] = nullptr; }, "invalid type: null, expected a string"},
        {"fetch error without message", [](json& v) { v["status"] = {{"kind", "fetch_error"}}; },
         "missing field `message`"},
        {"fetch error null message", [](json& v) { v["status"] = {{"kind", "fetch_error"}, {"message", nullptr}}; },
         "invalid type: null, expected a string"},
        {"status without kind", [](json& v) { v["status"] = {{"message", "x"}}; }, "missing field `kind`"},
        {"unknown kind", [](json& v) { v["status"] = {{"kind", "OK"}}; },
         "unknown variant `OK`, expected one of `ok`, `auth_expired`, `not_installed`, `rate_limited`, `fetch_error`"},
        {"numeric kind", [](json& v) { v["status"] = {{"kind", 0}}; },
         "invalid type: integer `0`, expected variant identifier"},
        {"unit kind with message", [](json& v) { v["status"] = {{"kind", "ok"}, {"message", "x"}}; },
         "invalid type: string \"x\", expected unit variant"},
        {"status a string", [](json& v) { v["status"] = "ok"; },
         "invalid type: string \"ok\", expected adjacently tagged enum ToolStatus"},
        {"status array of one", [](json& v) { v["status"] = json::array({"ok"}); },
         "invalid length 1, expected adjacently tagged enum ToolStatus"},
        {"status array of three", [](json& v) { v["status"] = json::array({"ok", nullptr, nullptr}); },
         "invalid length 3, expected fewer elements in array"},
        {"record a string", [](json& v) { v = "usage"; }, "invalid type: string \"usage\", expected struct ToolUsage"},
        {"record null", [](json& v) { v = nullptr; }, "invalid type: null, expected struct ToolUsage"},
    };
    for (const auto& c : cases) {
        json v = good;
        c.change(v);
        EXPECT_EQ(read_error(v), c.error) << c.what;
    }
}

TEST(ToolUsageRead, StatusAndKindForms) {
    struct Case { json value; ToolStatus status; };
    const Case cases[] = {
        {{{"kind", "ok"}, {"message", nullptr}}, ToolStatus::ok()},
        {{{"message", nullptr}, {"kind", "rate_limited"}, {"extra", 1}}, ToolStatus::rate_limited()},
        {{{"kind", "not_installed"}}, ToolStatus::not_installed()},
        {json::array({"auth_expired", nullptr}), ToolStatus::auth_expired()},
        {{{"kind", "fetch_error"}, {"message", ""}}, ToolStatus::fetch_error("")},
    };
    for (const auto& c : cases) {
        const auto r = tool_status_from_value(c.value);
        ASSERT_TRUE(r.has_value()) << c.value.dump() << ": " << r.error();
        EXPECT_EQ(*r, c.status) << c.value.dump();
    }
    EXPECT_EQ(tool_kind_from_value(json{{"codex", nullptr}}), ToolKind::Codex);
    EXPECT_EQ(tool_kind_from_value(json{{"codex", 1}}).error(), "invalid type: integer `1`, expected unit variant");
    EXPECT_EQ(tool_kind_from_value(json::object()).error(), "invalid value: map, expected map with a single key");
    EXPECT_EQ(tool_kind_from_value(json::array()).error(), "invalid type: sequence, expected string or map");
    EXPECT_EQ(tool_usage_field_id("has_weekly"), ToolUsageField::HasWeekly);
    EXPECT_EQ(tool_usage_field_id("Has_weekly"), std::nullopt);
}

}  // namespace
