#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/locale_guard.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "tallymere/core/language.hpp"
#include "tallymere/core/store.hpp"

namespace tallymere {
namespace {

using nlohmann::json;

class SettingsStore : public ::testing::Test {
protected:
    std::filesystem::path store_file() const { return folder_.path() / "store.json"; }

    void write_store(const std::string& text) {
        std::ofstream(store_file(), std::ios::binary) << text;
    }

    std::string store_text() const {
        std::ifstream in(store_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    json stored() const { return json::parse(store_text()); }

    const std::filesystem::path& data() const { return folder_.path(); }

    test::TemporaryFolder folder_;
};

ToolUsage good_usage(ToolKind tool) {
    ToolUsage usage;
    usage.tool = tool;
    usage.plan = tool == ToolKind::Claude ? "max" : "plus";
    usage.five_hour = {37.0, {1'765'872'000, 0}, 18000};
    usage.weekly = {0.5, {1'766'304'000, 250'000}, 604800};
    usage.fetched_at = {1'765'860'000, 0};
    return usage;
}

// A stored Codex record in the value form, as a test edits it.
json stored_record() {
    return json::parse(R"({
        "fetched_at": "2025-12-16T08:15:00Z",
        "five_hour": {"resets_at": "2025-12-16T12:00:00Z", "used_percent": 12.0, "window_seconds": 18000},
        "has_five_hour": true, "has_weekly": true, "limit_reached": false, "partial": false,
        "plan": "plus", "stale": false, "status": {"kind": "ok"}, "tool": "codex",
        "weekly": {"resets_at": "2025-12-20T00:00:00Z", "used_percent": 40.0, "window_seconds": 604800}
    })");
}

TEST_F(SettingsStore, FirstRunGivesDefaultsAndWritesNothing) {
    test::LocaleGuard locale(std::string("ja_JP"));
    EXPECT_EQ(load_config(data()), default_config());
    EXPECT_FALSE(effective_english(data()));
    EXPECT_EQ(load_last_usage(data(), ToolKind::Claude), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(SettingsStore, SavedConfigReadsBackAndKeepsOtherKeys) {
    write_store(R"({"window": {"x": 1}})");
    AppConfig config = default_config();
    config.interval_minutes = 10;
    config.language = "en";
    config.claude_enabled = false;
    ASSERT_TRUE(save_config(data(), config).has_value());

    EXPECT_EQ(load_config(data()), config);
    const auto file = stored();
    EXPECT_EQ(file.at("window"), (json{{"x", 1}}));
    ASSERT_TRUE(file.at("config").is_object());
    EXPECT_EQ(file.at("config").at("interval_minutes"), json(10));
}

TEST_F(SettingsStore, StoredConfigValuesOfEveryShape) {
    AppConfig claude_off = default_config();
    claude_off.claude_enabled = false;
    AppConfig english = default_config();
    english.language = "en";
    english.notify_threshold = 50;

    struct Case {
        const char* stored;
        AppConfig expected;
    };
    const Case cases[] = {
        {R"("{\"language\":\"en\",\"notify_threshold\":50}")", english},
        {R"("not a record")", default_config()},
        {R"({"language":"en","notify_threshold":50})", english},
        {R"([false])", claude_off},
        {R"(null)", default_config()},
        {R"(42)", default_config()},
        {R"(true)", default_config()},
        {R"({"interval_minutes":5.0,"language":"en"})", default_config()},
        {R"({"language":null})", default_config()},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        std::ofstream(folder.path() / "store.json") << R"({"config": )" << c.stored << "}";
        EXPECT_EQ(load_config(folder.path()), c.expected) << c.stored;
    }
}

TEST_F(SettingsStore, LoadNormalisesButLeavesTheStoredValue) {
    write_store(R"({"config": {"interval_minutes": 7}})");
    EXPECT_EQ(load_config(data()).interval_minutes, 5u);
    EXPECT_EQ(stored().at("config").at("interval_minutes"), json(7));
}

TEST_F(SettingsStore, LastUsageRoundTripsPerTool) {
    const auto claude = good_usage(ToolKind::Claude);
    const auto codex = good_usage(ToolKind::Codex);
    save_last_usage(data(), claude);
    save_last_usage(data(), codex);
    EXPECT_EQ(load_last_usage(data(), ToolKind::Claude), claude);
    EXPECT_EQ(load_last_usage(data(), ToolKind::Codex), codex);
    EXPECT_EQ(stored().at("last_usage_claude").at("plan"), json("max"));

    auto newer = claude;
    newer.plan = "pro";
    save_last_usage(data(), newer);
    EXPECT_EQ(load_last_usage(data(), ToolKind::Claude), newer);
    EXPECT_EQ(load_last_usage(data(), ToolKind::Codex), codex);
}

TEST_F(SettingsStore, RecordsWithYearsPastTheFourDigitsReadBack) {
    // A Codex reset time sent in milliseconds, read as seconds.
    auto far = good_usage(ToolKind::Codex);
    far.weekly.resets_at = {1'773'478'800'000, 0};
    auto before_zero = good_usage(ToolKind::Claude);
    before_zero.five_hour.resets_at = {-62'167'219'201, 500'000'000};
    save_last_usages(data(), std::vector{far, before_zero});
    EXPECT_EQ(stored().at("last_usage_codex").at("weekly").at("resets_at"), json("+058169-04-22T00:00:00Z"));
    EXPECT_EQ(load_last_usage(data(), ToolKind::Codex), far);
    EXPECT_EQ(load_last_usage(data(), ToolKind::Claude), before_zero);

    // As earlier versions wrote them.
    auto record = stored_record();
    record["weekly"]["resets_at"] = "+10000-01-01T00:00:00Z";
    test::TemporaryFolder other;
    std::ofstream(other.path() / "store.json") << json{{"last_usage_codex", record}}.dump();
    const auto read = load_last_usage(other.path(), ToolKind::Codex);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->weekly.resets_at, (UtcTime{253'402'300'800, 0}));
}

TEST_F(SettingsStore, StoredLastUsageIsReadAsItStands) {
    auto claude_tool = stored_record();
    claude_tool["tool"] = "claude";
    auto without_stale = stored_record();
    without_stale.erase("stale");
    auto stale = stored_record();
    stale["stale"] = true;
    auto without_fetched_at = stored_record();
    without_fetched_at.erase("fetched_at");
    auto null_percent = stored_record();
    null_percent["weekly"]["used_percent"] = nullptr;

    struct Case {
        const char* name;
        json record;
        bool readable;
        bool stale;
    };
    const Case cases[] = {
        {"as stored", stored_record(), true, false},
        {"tool of the other assistant", claude_tool, true, false},
        {"without stale", without_stale, true, false},
        {"stale", stale, true, true},
        {"without fetched_at", without_fetched_at, false, false},
        {"null used_percent", null_percent, false, false},
        {"not a record", json("text"), false, false},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        std::ofstream(folder.path() / "store.json") << json{{"last_usage_codex", c.record}}.dump();
        const auto usage = load_last_usage(folder.path(), ToolKind::Codex);
        ASSERT_EQ(usage.has_value(), c.readable) << c.name;
        if (usage) {
            EXPECT_EQ(usage->stale, c.stale) << c.name;
            EXPECT_EQ(usage->plan, "plus") << c.name;
        }
        EXPECT_EQ(load_last_usage(folder.path(), ToolKind::Claude), std::nullopt) << c.name;
    }
}

TEST_F(SettingsStore, StoreThatCannotBeOpenedGivesDefaultsAndTakesNoWrites) {
    std::filesystem::create_directories(store_file() / "in-the-way");
    const auto refused = save_config(data(), AppConfig{.interval_minutes = 15});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "cannot read " + store_file().string() + ": not a file");
    save_last_usage(data(), good_usage(ToolKind::Claude));
    EXPECT_EQ(load_config(data()), default_config());
    EXPECT_EQ(load_last_usage(data(), ToolKind::Claude), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(store_file() / "in-the-way"));

    EXPECT_EQ(load_config({}), default_config());  // no data folder at all
    EXPECT_FALSE(save_config({}, default_config()).has_value());

    // Tried again at the next call.
    std::filesystem::remove_all(store_file());
    AppConfig config = default_config();
    config.interval_minutes = 15;
    EXPECT_TRUE(save_config(data(), config).has_value());
    EXPECT_EQ(load_config(data()), config);
}

TEST_F(SettingsStore, CorruptStoreIsKeptAsideAndSettingsCanBeSavedAgain) {
    write_store("{\"config\": {\"language\": \"en\"");  // cut short
    EXPECT_EQ(load_config(data()), default_config());
    EXPECT_FALSE(std::filesystem::exists(store_file()));

    AppConfig config = default_config();
    config.language = "ja";
    save_config(data(), config);
    EXPECT_EQ(load_config(data()), config);

    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data())) {
        if (entry.path().filename().string().starts_with("store.json.corrupt-")) ++aside;
    }
    EXPECT_EQ(aside, 1);
}

TEST_F(SettingsStore, EffectiveEnglishFollowsTheStoredPreference) {
    struct Case {
        const char* language;
        std::optional<std::string> system;
        bool english;
    };
    const Case cases[] = {
        {"auto", "ja_JP", false},
        {"auto", std::nullopt, true},
        {"en", "ja_JP", true},
        {"ja", "en_US", false},
    };
    for (const auto& c : cases) {
        test::TemporaryFolder folder;
        AppConfig config = default_config();
        config.language = c.language;
        save_config(folder.path(), config);
        test::LocaleGuard locale(c.system);
        EXPECT_EQ(effective_english(folder.path()), c.english) << c.language;
    }
}

}  // namespace
}  // namespace tallymere
