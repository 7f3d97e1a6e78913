#include <gtest/gtest.h>

#include "tallymere/core/normalize.hpp"

using namespace tallymere;

namespace {

TEST(NormalizeConfig, IntervalGoesToTheNearestAllowedValue) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 3}, {3, 3}, {4, 3}, {5, 5}, {7, 5}, {8, 10}, {10, 10}, {12, 10},
        {13, 15}, {15, 15}, {16, 15}, {4294967295u, 15}};
    for (const auto& [in, out] : cases) {
        AppConfig c;
        c.interval_minutes = in;
        EXPECT_EQ(normalize_config(c).interval_minutes, out) << in;
    }
}

TEST(NormalizeConfig, ThresholdLanguageLayout) {
    const std::pair<std::uint32_t, std::uint32_t> thresholds[] = {{0, 1}, {1, 1}, {100, 100}, {101, 100}, {4294967295u, 100}};
    for (const auto& [in, out] : thresholds) {
        AppConfig c;
        c.notify_threshold = in;
        EXPECT_EQ(normalize_config(c).notify_threshold, out) << in;
    }
    for (const char* kept : {"ja", "en", "auto"}) EXPECT_EQ(normalize_language(kept), kept);
    for (const char* other : {"JA", " ja", "ja ", "", "fr", "Auto"}) EXPECT_EQ(normalize_language(other), "auto") << other;
    for (const char* kept : {"horizontal", "vertical"}) EXPECT_EQ(normalize_layout(kept), kept);
    for (const char* other : {"Horizontal", "", "grid"}) EXPECT_EQ(normalize_layout(other), "vertical") << other;
}

TEST(NormalizeConfig, UntouchedFieldsPassUnchanged) {
    AppConfig c;
    c.claude_enabled = false;
    c.codex_enabled = false;
    c.autostart = false;
    c.always_on_top = false;
    c.show_on_startup = false;
    c.notify_enabled = false;
    c.compact = true;
    c.codex_five_hour_enabled = false;
    c.presets[1].claude.bar = false;
    c.presets[2].enabled = false;
    c.active_preset = 1;
    c.interval_minutes = 10;
    c.language = "ja";
    c.layout = "horizontal";
    c.notify_threshold = 55;
    EXPECT_EQ(normalize_config(c), c);
    EXPECT_EQ(normalize_config(default_config()), default_config());
}

TEST(NormalizePresets, LengthIsAlwaysThree) {
    const auto defaults = default_presets();
    EXPECT_EQ(normalize_presets({}), defaults);

    DisplayPreset off;
    off.enabled = false;
    off.name = "mine";
    const auto one = normalize_presets({off});
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ(one[0], off);  // stays disabled: the defaults behind it are enabled
    EXPECT_EQ(one[1], defaults[1]);
    EXPECT_EQ(one[2], defaults[2]);

    std::vector<DisplayPreset> five(5);
    for (std::size_t k = 0; k < five.size(); ++k) five[k].name = "p" + std::to_string(k);
    const auto cut = normalize_presets(five);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[2].name, "p2");
}

TEST(NormalizePresets, NamesAreTrimmedThenCutToTwelveCodePoints) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"  work  ", "work"},
        {"abcdefghijklm", "abcdefghijkl"},
        {"あいうえおかきくけこさしす", "あいうえおかきくけこさし"},
        {"😀😁😂😃😄😅😆😇😈😉😊😋😌", "😀😁😂😃😄😅😆😇😈😉😊😋"},
        {"    ", ""},
        {"abcdefghijk lm", "abcdefghijk "},  // the cut is not trimmed again
        {"\u3000\u00a0\t\n\u2028name\u205f\u0085\u200a", "name"},
        {"\u200bname\u200b", "\u200bname\u200b"},  // zero-width space is not white space
        {"a b", "a b"},
    };
    for (const auto& c : cases) {
        DisplayPreset p;
        p.name = c.in;
        const auto out = normalize_presets({p, p, p});
        EXPECT_EQ(out[0].name, c.out) << c.in;
        EXPECT_EQ(out[2].name, c.out) << c.in;
    }
    // The trailing space kept by the cut goes at the next normalisation.
    EXPECT_EQ(normalize_preset_name(normalize_preset_name("abcdefghijk lm")), "abcdefghijk");
    // Ill-formed bytes count as one character each and never crash.
    EXPECT_EQ(normalize_preset_name(std::string(20, '\xff')), std::string(12, '\xff'));
}

TEST(NormalizeConfig, ActivePresetIsAnEnabledOne) {
    struct Case { std::array<bool, 3> enabled; std::uint32_t active; std::uint32_t out; };
    const Case cases[] = {
        {{false, false, false}, 2, 0},  // preset 0 is switched on
        {{true, true, true}, 9, 2},
        {{true, false, true}, 1, 0},
        {{false, false, true}, 1, 2},
        {{false, true, false}, 0, 1},
        {{true, true, true}, 1, 1},
    };
    for (const auto& c : cases) {
        AppConfig cfg;
        for (std::size_t k = 0; k < 3; ++k) cfg.presets[k].enabled = c.enabled[k];
        cfg.active_preset = c.active;
        const AppConfig out = normalize_config(cfg);
        EXPECT_EQ(out.active_preset, c.out) << c.active;
        EXPECT_TRUE(out.presets[out.active_preset].enabled);
    }
    AppConfig none;
    for (auto& p : none.presets) p.enabled = false;
    const AppConfig out = normalize_config(none);
    EXPECT_TRUE(out.presets[0].enabled);
    EXPECT_FALSE(out.presets[1].enabled);
    EXPECT_FALSE(out.presets[2].enabled);
}

TEST(DefaultConfig, Values) {
    const AppConfig c = default_config();
    EXPECT_TRUE(c.claude_enabled && c.codex_enabled && c.autostart && c.always_on_top && c.show_on_startup &&
                c.notify_enabled && c.codex_five_hour_enabled);
    EXPECT_FALSE(c.compact);
    EXPECT_EQ(c.interval_minutes, 3u);
    EXPECT_EQ(c.notify_threshold, 80u);
    EXPECT_EQ(c.active_preset, 0u);
    EXPECT_EQ(c.language, "auto");
    EXPECT_EQ(c.layout, "vertical");
    const auto p = default_presets();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].claude, PresetItems{});
    PresetItems one;
    one.remaining = one.reset_time = one.plan = false;
    PresetItems two;
    two.weekly = two.reset_time = two.plan = false;
    EXPECT_EQ(p[1].claude, one);
    EXPECT_EQ(p[1].codex, one);
    EXPECT_EQ(p[2].claude, two);
    EXPECT_EQ(p[2].codex, two);
    for (const auto& preset : p) {
        EXPECT_TRUE(preset.enabled);
        EXPECT_EQ(preset.name, "");
    }
}

}  // namespace
