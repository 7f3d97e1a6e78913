#include <gtest/gtest.h>

#include "tallymere/core/config_json.hpp"
#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/normalize.hpp"

using namespace tallymere;
using nlohmann::json;

namespace {

AppConfig custom_config() {
    AppConfig c;
    c.claude_enabled = false;
    c.interval_minutes = 10;
    c.language = "ja";
    c.layout = "horizontal";
    c.notify_threshold = 90;
    c.presets[0].name = "仕事 \"A\"";
    c.presets[1].enabled = false;
    c.presets[2].codex.tool = false;
    c.active_preset = 2;
    c.compact = true;
    c.codex_five_hour_enabled = false;
    return c;
}

TEST(AppConfigText, CompactInFieldOrder) {
    const std::string items_all =
        R"({"tool":true,"five_hour":true,"weekly":true,"bar":true,"percent":true,"remaining":true,"reset_time":true,"plan":true})";
    const std::string items_1 =
        R"({"tool":true,"five_hour":true,"weekly":true,"bar":true,"percent":true,"remaining":false,"reset_time":false,"plan":false})";
    const std::string items_2 =
        R"({"tool":true,"five_hour":true,"weekly":false,"bar":true,"percent":true,"remaining":true,"reset_time":false,"plan":false})";
    EXPECT_EQ(app_config_to_json(default_config()),
              R"({"claude_enabled":true,"codex_enabled":true,"interval_minutes":3,"autostart":true,)"
              R"("always_on_top":true,"show_on_startup":true,"language":"auto","layout":"vertical",)"
              R"("notify_enabled":true,"notify_threshold":80,"presets":[)"
              R"({"enabled":true,"name":"","claude":)" + items_all + R"(,"codex":)" + items_all + "}," +
                  R"({"enabled":true,"name":"","claude":)" + items_1 + R"(,"codex":)" + items_1 + "}," +
                  R"({"enabled":true,"name":"","claude":)" + items_2 + R"(,"codex":)" + items_2 + "}" +
                  R"(],"active_preset":0,"compact":false,"codex_five_hour_enabled":true})");
}

TEST(AppConfigValue, SortedKeysAndRoundTrips) {
    const json v = app_config_to_value(default_config());
    std::vector<std::string> keys;
    for (const auto& [key, value] : v.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"active_preset", "always_on_top", "autostart", "claude_enabled",
                                              "codex_enabled", "codex_five_hour_enabled", "compact",
                                              "interval_minutes", "language", "layout", "notify_enabled",
                                              "notify_threshold", "presets", "show_on_startup"}));
    EXPECT_EQ(v["presets"][0].dump().substr(0, 17), R"({"claude":{"bar":)");

    const AppConfig c = custom_config();
    EXPECT_EQ(app_config_from_value(app_config_to_value(c)), c);
    EXPECT_EQ(deserialize_app_config(app_config_to_json(c)), c);
    EXPECT_EQ(deserialize_app_config(app_config_to_value(c).dump(2)), c);
    EXPECT_EQ(parse_config(app_config_to_json(c)), c);
}

TEST(AppConfigRead, EmptyObjectAndEmptyArrayAreTheDefaults) {
    for (const char* text : {"{}", "[]", " { } \n", R"({"future_flag":{"deep":[1,{"x":null}]}})"}) {
        EXPECT_EQ(deserialize_app_config(text), default_config()) << text;
        EXPECT_EQ(parse_config(text), default_config()) << text;
    }
    EXPECT_EQ(app_config_from_value(json::object()), default_config());
    EXPECT_EQ(app_config_from_value(json::array()), default_config());
}

TEST(AppConfigRead, ArrayFormInFieldOrder) {
    const auto c = app_config_from_value(json::array({false, true, 5}));
    ASSERT_TRUE(c.has_value()) << c.error();
    EXPECT_FALSE(c->claude_enabled);
    EXPECT_EQ(c->interval_minutes, 5u);
    EXPECT_EQ(c->presets, default_presets());
    const json v = app_config_to_value(custom_config());
    json fifteen = json::array();
    for (const char* key : {"claude_enabled", "codex_enabled", "interval_minutes", "autostart", "always_on_top",
                            "show_on_startup", "language", "layout", "notify_enabled", "notify_threshold",
                            "presets", "active_preset", "compact", "codex_five_hour_enabled"}) {
        fifteen.push_back(v[key]);
    }
    EXPECT_EQ(app_config_from_value(fifteen), custom_config());
    fifteen.push_back(true);
    EXPECT_EQ(app_config_from_value(fifteen).error(), "invalid length 15, expected fewer elements in array");
    const auto p = display_preset_from_value(json::array({false, "x"}));
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->enabled);
    EXPECT_EQ(p->claude, PresetItems{});
    EXPECT_EQ(display_preset_from_value(json::array({true, "", json::array(), json::array(), 1})).error(),
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(preset_items_from_value(json::array({true, true, true, true, true, true, true, true, true})).error(),
              "invalid length 9, expected fewer elements in array");
    const auto items = preset_items_from_value(json::array({false}));
    ASSERT_TRUE(items.has_value());
    EXPECT_FALSE(items->tool);
    EXPECT_TRUE(items->plan);
}

TEST(AppConfigRead, PresetReadingDefaultsAreAllOnWhateverTheIndex) {
    const auto c = deserialize_app_config(R"({"presets":[{},{"enabled":false},{"name":"x","codex":{"bar":false}}]})");
    ASSERT_TRUE(c.has_value()) << c.error();
    for (const auto& p : c->presets) EXPECT_EQ(p.claude, PresetItems{});
    EXPECT_TRUE(c->presets[0].enabled);
    EXPECT_FALSE(c->presets[1].enabled);
    EXPECT_FALSE(c->presets[2].codex.bar);
    EXPECT_TRUE(c->presets[2].codex.plan);
}

TEST(AppConfigRead, UnreadableStoredTextGivesTheWholeDefaultRecord) {
    const char* cases[] = {
        R"({"interval_minutes":5.0,"compact":true})",
        R"({"compact":true,"language":null})",
        R"({"compact":true,"layout":"horizontal","layout":"vertical"})",
        R"({"compact":true,"presets":[{"name":"a","name":"b"}]})",
        R"({"compact":true,"presets":[{"claude":{"bar":true,"bar":false}}]})",
        R"({"compact":true,"interval_minutes":-1})",
        R"({"compact":true,"interval_minutes":4294967296})",
        R"({"compact":true,"interval_minutes":"5"})",
        R"({"compact":true,"presets":null})",
        R"({"compact":true,"presets":{}})",
        R"({"compact":true,"presets":[null]})",
        R"({"compact":true,"presets":[{"enabled":1}]})",
        R"({"compact":true} x)",
        R"({"compact":true)",
        R"({"compact":true,})",
        "\xEF\xBB\xBF{\"compact\":true}",
        "{\"compact\":true,\"language\":\"\xff\"}",
        R"({"compact":true,"notify_threshold":1e400})",
        "true", "null", "\"config\"", "3", "",
    };
    for (const char* text : cases) {
        EXPECT_FALSE(deserialize_app_config(text).has_value()) << text;
        EXPECT_EQ(parse_config(text), default_config()) << text;
    }
    std::string deep = R"({"compact":true,"x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_EQ(parse_config(deep), default_config());
}

TEST(AppConfigRead, ParseConfigNormalisesAndDropsUnknownKeys) {
    const AppConfig c = parse_config(R"({"interval_minutes":7,"language":"JA","notify_threshold":0,
        "presets":[{"enabled":false,"name":"  solo  "}],"active_preset":0,"later_flag":true})");
    EXPECT_EQ(c.interval_minutes, 5u);
    EXPECT_EQ(c.language, "auto");
    EXPECT_EQ(c.notify_threshold, 1u);
    ASSERT_EQ(c.presets.size(), 3u);
    EXPECT_EQ(c.presets[0].name, "solo");
    EXPECT_FALSE(c.presets[0].enabled);
    EXPECT_EQ(c.active_preset, 1u);
    EXPECT_EQ(app_config_to_json(c).find("later_flag"), std::string::npos);
    // Repeated keys the record does not know are harmless.
    EXPECT_EQ(parse_config(R"({"x":1,"x":2,"compact":true})").compact, true);
}

TEST(AppConfigRead, ValueErrorsUseTheReaderWording) {
    struct Case { json value; const char* error; };
    const Case cases[] = {
        {json(nullptr), "invalid type: null, expected struct AppConfig"},
        {json("cfg"), "invalid type: string \"cfg\", expected struct AppConfig"},
        {json(true), "invalid type: boolean `true`, expected struct AppConfig"},
        {json(5), "invalid type: integer `5`, expected struct AppConfig"},
        {json{{"notify_threshold", 80.5}}, "invalid type: floating point `80.5`, expected u32"},
        {json{{"notify_threshold", -1}}, "invalid value: integer `-1`, expected u32"},
        {json{{"language", nullptr}}, "invalid type: null, expected a string"},
        {json{{"compact", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
        {json{{"presets", 3}}, "invalid type: integer `3`, expected a sequence"},
        {json{{"presets", json::array({"p"})}}, "invalid type: string \"p\", expected struct DisplayPreset"},
        {json{{"presets", json::array({json{{"claude", 1}}})}}, "invalid type: integer `1`, expected struct PresetItems"},
    };
    for (const auto& c : cases) {
        const auto r = parse_config_arg(c.value);
        ASSERT_FALSE(r.has_value()) << c.value.dump();
        EXPECT_EQ(r.error(), (ConfigArgError{ConfigArgError::Kind::Unreadable, c.error})) << c.value.dump();
    }
}

TEST(ParseConfigArg, ReadsTheArgumentAsIs) {
    EXPECT_EQ(parse_config_arg(std::nullopt).error().kind, ConfigArgError::Kind::Missing);
    // Not normalised: 250 stays for the caller to normalise.
    const auto c = parse_config_arg(json{{"notify_threshold", 250}, {"presets", json::array()}});
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->notify_threshold, 250u);
    EXPECT_TRUE(c->presets.empty());
    EXPECT_EQ(normalize_config(*c).notify_threshold, 100u);
    // An absent codex_five_hour_enabled is true whatever was stored before.
    const auto d = parse_config_arg(json{{"codex_enabled", true}});
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->codex_five_hour_enabled);
    // The page's argument arrives as a value; repeated keys cannot reach it.
    const auto parsed = json_io::parse_json(R"({"layout":"a","layout":"horizontal"})");
    EXPECT_EQ(parse_config_arg(*parsed)->layout, "horizontal");
}

TEST(AppConfigRead, TextReadersOfTheParts) {
    EXPECT_EQ(deserialize_display_presets("[]").value(), std::vector<DisplayPreset>{});
    EXPECT_EQ(deserialize_display_preset(R"({"name":"n","name":"m"})").error(), "duplicate field `name`");
    EXPECT_EQ(deserialize_preset_items(R"({"plan":false})").value().plan, false);
    EXPECT_EQ(deserialize_app_config(R"({"layout":"a","layout":"b"})").error(), "duplicate field `layout`");
    EXPECT_EQ(deserialize_app_config("").error(), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(app_config_field_id("codex_five_hour_enabled"), AppConfigField::CodexFiveHourEnabled);
    EXPECT_EQ(app_config_field_id("Compact"), std::nullopt);
    EXPECT_EQ(preset_items_field_id("reset_time"), PresetItemsField::ResetTime);
}

}  // namespace
