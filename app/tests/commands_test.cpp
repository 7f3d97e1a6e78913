#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "support/test_app.hpp"
#include "tallymere/app/commands.hpp"
#include "tallymere/app/setup.hpp"
#include "tallymere/core/config_json.hpp"

namespace tallymere::app {
namespace {

using namespace std::chrono_literals;
using testing::answer_of;
using testing::make_call;
using testing::PendingCall;
using testing::TestApp;
using json = nlohmann::json;

// Runs the call; the dispatcher must take it.
Answer invoke(TestApp& t, PendingCall& call) {
    EXPECT_TRUE(invoke_handler(t.app, call.call)) << call.call.command;
    return answer_of(call);
}

Answer invoke(TestApp& t, std::string command, std::optional<json> args = json::object()) {
    PendingCall call = make_call(std::move(command), std::move(args));
    return invoke(t, call);
}

TEST(InvokeHandler, DeclinesNamesOutsideTheSevenWithoutAnswering) {
    for (const char* name : {"", "Quit_app", "get_config ", "refresh", "plugin:window|hide"}) {
        TestApp t;
        PendingCall call = make_call(name);
        EXPECT_FALSE(invoke_handler(t.app, call.call)) << name;
        EXPECT_EQ(call.future.wait_for(0s), std::future_status::timeout);
        EXPECT_TRUE(t.shell.calls().empty());
    }
    EXPECT_EQ(command_not_found("refresh"), "Command refresh not found");
}

TEST(InvokeHandler, ArgumentErrorsRejectBeforeAnythingHappens) {
    struct Case {
        const char* command;
        std::optional<json> args;
        std::string error;
    };
    const Case cases[] = {
        {"refresh_now", json::object(),
         "invalid args `force` for command `refresh_now`: command refresh_now missing required key force"},
        {"refresh_now", json{{"Force", true}},
         "invalid args `force` for command `refresh_now`: command refresh_now missing required key force"},
        {"refresh_now", std::nullopt,
         "invalid args `force` for command `refresh_now`: command refresh_now expected a value for key force but "
         "the IPC call used a bytes payload"},
        {"refresh_now", json{{"force", "true"}},
         "invalid args `force` for command `refresh_now`: invalid type: string \"true\", expected a boolean"},
        {"refresh_now", json{{"force", nullptr}},
         "invalid args `force` for command `refresh_now`: invalid type: null, expected a boolean"},
        {"refresh_now", json{{"force", 1}},
         "invalid args `force` for command `refresh_now`: invalid type: integer `1`, expected a boolean"},
        {"resolve_language", json::object(),
         "invalid args `lang` for command `resolve_language`: command resolve_language missing required key lang"},
        {"resolve_language", std::nullopt,
         "invalid args `lang` for command `resolve_language`: command resolve_language expected a value for key "
         "lang but the IPC call used a bytes payload"},
        {"resolve_language", json{{"lang", 5}},
         "invalid args `lang` for command `resolve_language`: invalid type: integer `5`, expected a string"},
        {"resolve_language", json{{"lang", false}},
         "invalid args `lang` for command `resolve_language`: invalid type: boolean `false`, expected a string"},
        {"set_config", json::object(),
         "invalid args `cfg` for command `set_config`: command set_config missing required key cfg"},
        {"set_config", std::nullopt,
         "invalid args `cfg` for command `set_config`: command set_config expected a value for key cfg but the IPC "
         "call used a bytes payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TestApp t;
        Answer answer = invoke(t, c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, c.error);
        t.tasks.join_all();
        EXPECT_TRUE(t.fetches().empty());
        EXPECT_TRUE(t.shell.calls().empty());
    }
}

TEST(InvokeHandler, UnreadableSettingsAreRefusedWithTheReadersReason) {
    const json refused[] = {
        "cfg",
        json{{"interval_minutes", 80.5}},
        json{{"notify_threshold", -1}},
        json{{"language", 1}},
        json::array({true, true, 3, true, true, true, "auto", "vertical", true, 80, json::array(), 0, false, true, 1}),
    };
    for (const json& cfg : refused) {
        SCOPED_TRACE(cfg.dump());
        TestApp t;
        Answer answer = invoke(t, "set_config", json{{"cfg", cfg}});
        EXPECT_FALSE(answer.ok);
        const std::string frame = "invalid args `cfg` for command `set_config`: ";
        EXPECT_TRUE(answer.body.starts_with(frame)) << answer.body;
        EXPECT_GT(answer.body.size(), frame.size());
        t.tasks.join_all();
        EXPECT_FALSE(std::filesystem::exists(t.folder / "store.json")) << "nothing saved";
        EXPECT_TRUE(t.shell.calls().empty());
    }
}

TEST(ImmediateCommands, AnswerBeforeTheDispatcherReturns) {
    TestApp t;
    t.app->spawn = [](Task) { FAIL() << "an immediate command started a task"; };
    AppConfig stored;
    stored.interval_minutes = 10;
    stored.language = "ja";
    t.store_config(stored);

    for (auto [command, args] : std::vector<std::pair<std::string, json>>{
             {"get_config", json::object()}, {"effective_language", json::object()},
             {"resolve_language", json{{"lang", "en"}}}, {"quit_app", json::object()}}) {
        PendingCall call = make_call(command, args);
        ASSERT_TRUE(invoke_handler(t.app, call.call));
        ASSERT_EQ(call.future.wait_for(0s), std::future_status::ready) << command;
    }
}

TEST(QuitApp, AsksForExitCodeZeroAndRepliesNull) {
    TestApp t;
    Answer answer = invoke(t, "quit_app");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, "null");
    EXPECT_EQ(t.shell.exit_codes(), std::vector<int>{0});
}

TEST(GetConfig, RepliesTheStoredRecord) {
    TestApp t;
    AppConfig stored;
    stored.interval_minutes = 10;
    stored.compact = true;
    t.store_config(stored);
    Answer answer = invoke(t, "get_config");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, app_config_to_json(stored));
}

TEST(LanguageCommands, FollowTheRule) {
    struct Case {
        const char* stored;  // for effective_language
        const char* lang;    // for resolve_language
        std::optional<std::string> ui;
        const char* reply;
    };
    const Case cases[] = {
        {"en", "en", "ja-JP", "\"en\""},  {"ja", "ja", "en-US", "\"ja\""},  {"auto", "auto", "ja-JP", "\"ja\""},
        {"auto", "", "JA", "\"ja\""},     {"auto", "JA", "en-GB", "\"en\""}, {"auto", "auto", std::nullopt, "\"en\""},
        {"auto", "fr", "ja", "\"ja\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + "/" + c.lang + "/" + c.ui.value_or("none"));
        TestApp t;
        t.ui_language = c.ui;
        AppConfig stored;
        stored.language = c.stored;
        t.store_config(stored);
        EXPECT_EQ(invoke(t, "effective_language").body, c.reply);
        EXPECT_EQ(invoke(t, "resolve_language", json{{"lang", c.lang}}).body, c.reply);
    }
}

TEST(RefreshNow, RepliesTheListAfterSendingIt) {
    TestApp t;
    AppConfig config;
    config.codex_enabled = false;
    t.store_config(config);
    Answer answer = invoke(t, "refresh_now", json{{"force", true}});
    ASSERT_TRUE(answer.ok);
    json list = json::parse(answer.body);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["tool"], "claude");
    ASSERT_EQ(t.shell.events().size(), 1u);
    EXPECT_EQ(t.shell.events()[0].payload, answer.body);
}

TEST(RefreshNow, BothOffRepliesAnEmptyArrayAndStillSendsIt) {
    TestApp t;
    AppConfig config;
    config.claude_enabled = false;
    config.codex_enabled = false;
    t.store_config(config);
    Answer answer = invoke(t, "refresh_now", json{{"force", true}});
    EXPECT_EQ(answer.body, "[]");
    ASSERT_EQ(t.shell.events().size(), 1u);
    EXPECT_EQ(t.shell.events()[0].payload, "[]");
}

// set_config with the state that set-up registers; the test keeps the
// interval channel's receiving end.
struct Saving : ::testing::Test {
    TestApp t;
    std::optional<IntervalReceiver> interval;

    void SetUp() override {
        t.store_config(AppConfig{});
        ASSERT_TRUE(setup_app(t.app).has_value());
        t.tasks.join_all();  // the poll loop's first refresh is done; the loop has ended
        // A channel of our own in place of the ended loop's.
        auto [tx, rx] = make_interval_channel(3);
        *t.app->state.get<IntervalSender>() = std::move(tx);
        rx.take();
        interval = std::move(rx);
        t.shell.clear_calls();
    }

    Answer save(const json& cfg) {
        Answer answer = invoke(t, "set_config", json{{"cfg", cfg}});
        t.tasks.join_all();
        return answer;
    }

    std::optional<std::uint32_t> sent_interval() {
        auto wake = interval->wait_until(std::chrono::steady_clock::now() + 1s, {});
        if (wake != IntervalReceiver::Wake::NewValue) return std::nullopt;
        return interval->take();
    }
};

TEST_F(Saving, RepliesAndStoresTheNormalisedRecord) {
    struct Case {
        json cfg;
        const char* key;
        json replied;
    };
    const Case cases[] = {
        {json{{"interval_minutes", 4}}, "interval_minutes", 3},
        {json{{"interval_minutes", 7}}, "interval_minutes", 5},
        {json{{"interval_minutes", 13}}, "interval_minutes", 15},
        {json{{"interval_minutes", 0}}, "interval_minutes", 3},
        {json{{"notify_threshold", 0}}, "notify_threshold", 1},
        {json{{"notify_threshold", 150}}, "notify_threshold", 100},
        {json{{"codex_five_hour_enabled", false}}, "codex_five_hour_enabled", false},
        {json{{"compact", true}}, "codex_five_hour_enabled", true},
        {json{{"language", "EN"}}, "language", "auto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg.dump());
        Answer answer = save(c.cfg);
        ASSERT_TRUE(answer.ok) << answer.body;
        json replied = json::parse(answer.body);
        EXPECT_EQ(replied[c.key], c.replied);
        EXPECT_EQ(app_config_to_json(t.stored_config()), answer.body);
        if (std::string(c.key) == "interval_minutes") {
            EXPECT_EQ(sent_interval(), c.replied.get<std::uint32_t>());
        }
    }
}

TEST_F(Saving, AnUnchangedRecordStillGoesThroughEveryStep) {
    AppConfig same;
    t.store_config(same);
    const auto written = std::filesystem::last_write_time(t.folder / "store.json");
    std::this_thread::sleep_for(20ms);

    Answer answer = save(json::parse(app_config_to_json(same)));
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.body, app_config_to_json(same));
    EXPECT_NE(std::filesystem::last_write_time(t.folder / "store.json"), written) << "saved again";
    EXPECT_EQ(sent_interval(), 3u) << "the interval is sent also when unchanged";
    EXPECT_TRUE(t.fetches().size() == 1u) << "served from the cache of set-up's refresh";
    const std::vector<std::string> expected = {
        "enable_autostart",
        "set_main_window_always_on_top true",
        "set_menu_item_text refresh [Refresh now]",
        "set_menu_item_text settings [Settings]",
        "set_menu_item_text quit [Exit]",
        "emit_event usage-updated",
        "set_tray_tooltip main",
    };
    EXPECT_EQ(t.shell.calls(), expected);
}

TEST_F(Saving, AutostartOffDisablesIt) {
    save(json{{"autostart", false}, {"always_on_top", false}});
    EXPECT_EQ(t.shell.calls_of("disable_autostart").size(), 1u);
    EXPECT_TRUE(t.shell.calls_of("enable_autostart").empty());
    EXPECT_FALSE(t.shell.always_on_top());
}

TEST_F(Saving, FailuresOfTheSideStepsAreNotReported) {
    for (const char* m : {"set_main_window_always_on_top", "set_menu_item_text", "emit_event", "set_tray_tooltip"}) {
        t.shell.fail(m);
    }
    Answer answer = save(json::object());
    EXPECT_TRUE(answer.ok);
}

// The store and the dialog keep what is in effect; the rest of the save is
// stored and applied as usual.
TEST_F(Saving, AStartAtLogonThatCannotBeChangedIsReportedAndTheStoreKeepsWhatIsInEffect) {
    struct Case {
        const char* failing;
        bool wanted;
        bool in_effect;
    };
    const Case cases[] = {
        {"enable_autostart", true, false},
        {"disable_autostart", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        t.shell.autostart = c.in_effect;
        t.shell.fail(c.failing);
        t.shell.clear_calls();
        Answer answer = save(json{{"autostart", c.wanted}, {"interval_minutes", 15}, {"always_on_top", false}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, std::string("ログオン時の自動起動を変更できませんでした: ") + c.failing + " failed");
        EXPECT_EQ(t.stored_config().autostart, c.in_effect);
        EXPECT_EQ(t.stored_config().interval_minutes, 15u) << "the other settings are kept";
        EXPECT_EQ(json::parse(invoke(t, "get_config").body)["autostart"], c.in_effect);
        EXPECT_FALSE(t.shell.always_on_top()) << "and applied";
        EXPECT_EQ(sent_interval(), 15u);
        EXPECT_EQ(t.shell.calls_of("emit_event").size(), 1u) << "the refresh still runs";
        t.shell.mend(c.failing);
    }
}

TEST_F(Saving, AStoreThatCannotBeWrittenFailsTheSaveAndChangesNothing) {
    AppConfig before;
    before.interval_minutes = 10;
    t.store_config(before);
    t.shell.clear_calls();
    const auto store = t.folder / "store.json";
    const auto moved = t.folder.parent_path() / (t.folder.filename().string() + "-moved");
    struct Case {
        const char* what;
        std::function<void()> breaks, mends;
    };
    const Case cases[] = {
        {"store.json is a folder",
         [&] {
             std::filesystem::remove(store);
             std::filesystem::create_directories(store / "inside");
         },
         [&] { std::filesystem::remove_all(store); }},
        {"a file holds the data folder's name",
         [&] {
             std::filesystem::rename(t.folder, moved);
             std::ofstream(t.folder) << "in the way";
         },
         [&] {
             std::filesystem::remove(t.folder);
             std::filesystem::rename(moved, t.folder);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.breaks();
        Answer answer = save(json{{"interval_minutes", 15}, {"autostart", false}});
        EXPECT_FALSE(answer.ok);
        EXPECT_TRUE(answer.body.starts_with("設定の保存に失敗しました: cannot write ")) << answer.body;
        EXPECT_EQ(t.stored_config(), before) << "the failed change is not kept for this run";
        EXPECT_TRUE(t.shell.calls().empty()) << "nothing applied";
        EXPECT_EQ(sent_interval(), std::nullopt);
        c.mends();
    }
    Answer answer = save(json{{"interval_minutes", 15}});
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(t.stored_config().interval_minutes, 15u);
}

TEST(SetConfig, AStoreThatCannotBeOpenedAtStartFailsTheSave) {
    // A link to itself: reading it fails at every start, and so must saving.
    TestApp t;
    std::filesystem::create_symlink("store.json", t.folder / "store.json");
    ASSERT_TRUE(setup_app(t.app).has_value());
    t.tasks.join_all();
    t.shell.clear_calls();
    Answer answer = invoke(t, "set_config", json{{"cfg", json{{"language", "ja"}}}});
    t.tasks.join_all();
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.body.starts_with("設定の保存に失敗しました: cannot read ")) << answer.body;
    EXPECT_TRUE(t.shell.calls().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(t.folder / "store.json")) << "left as it was";
}

TEST_F(Saving, SwitchingAProviderForcesAFetch) {
    Answer answer = save(json{{"codex_enabled", false}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(t.fetches().size(), 2u) << "the fresh cache was not used";
    ASSERT_EQ(t.shell.events().size(), 1u);
    json sent = json::parse(t.shell.events()[0].payload);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["tool"], "claude");
}

TEST_F(Saving, OtherChangesUseTheFreshCache) {
    save(json{{"interval_minutes", 15}, {"notify_threshold", 5}, {"language", "ja"}});
    EXPECT_EQ(t.fetches().size(), 1u);
    EXPECT_EQ(t.shell.events().size(), 1u);
    EXPECT_TRUE(t.shell.notifications().empty()) << "a cache hit raises nothing";
}

TEST_F(Saving, APendingUpdateRebuildsTheMenuInTheNewLanguage) {
    save(json{{"language", "ja"}});
    EXPECT_EQ(t.shell.tray_menu("main"), (std::vector<MenuItemId>{"refresh", "settings", "quit"}));
    EXPECT_EQ(t.shell.item_text("refresh"), "今すぐ更新");

    t.app->state.get<PendingUpdateSlot>()->cell->update = PendingUpdate{{"1.2.0"}, {'M', 'Z'}};
    save(json{{"language", "ja"}});
    EXPECT_EQ(t.shell.tray_menu("main"), (std::vector<MenuItemId>{"update", "refresh", "settings", "quit"}));
    EXPECT_EQ(t.shell.item_text("update"), "更新があります (v1.2.0)");
    save(json{{"language", "en"}});
    EXPECT_EQ(t.shell.item_text("update"), "Update available (v1.2.0)");
    EXPECT_EQ(t.shell.item_text("quit"), "Exit");
}

TEST(ApplyUpdate, EmptySlotFailsAtOnce) {
    TestApp t;
    EXPECT_EQ(invoke(t, "apply_update").body, "適用可能なアップデートがありません");
    t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    Answer answer = invoke(t, "apply_update");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "適用可能なアップデートがありません");
}

TEST(ApplyUpdate, AFailedInstallKeepsTheUpdateForAnotherTry) {
    TestApp t;
    auto slot = t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    slot->cell->update = PendingUpdate{{"1.2.0"}, {'M', 'Z', 1}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        Answer answer = invoke(t, "apply_update");
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body, "インストール失敗: no update service in this test");
        ASSERT_TRUE(slot->cell->update);
        EXPECT_EQ(slot->cell->update->release.version, "1.2.0");
    }
    EXPECT_TRUE(t.shell.calls_of("restart").empty());
}

TEST(ApplyUpdate, ASuccessfulInstallRestartsWithoutAnswering) {
    TestApp t;
    auto slot = t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    slot->cell->update = PendingUpdate{{"1.2.0"}, {'M', 'Z'}};
    updater::PackageBytes installed;
    t.app->install_update = [&](const PendingUpdate& u) -> std::expected<void, std::string> {
        installed = u.package;
        return {};
    };
    PendingCall call = make_call("apply_update");
    ASSERT_TRUE(invoke_handler(t.app, call.call));
    t.tasks.join_all();
    EXPECT_EQ(installed, (std::vector<std::uint8_t>{'M', 'Z'}));
    EXPECT_EQ(installed.bytes().data(), slot->cell->update->package.bytes().data()) << "shared, not copied";
    EXPECT_EQ(t.shell.calls(), std::vector<std::string>{"restart"});
    EXPECT_EQ(call.future.wait_for(0s), std::future_status::timeout);
}

TEST(TaskCommands, ATaskThatCannotStartIsAnswered) {
    TestApp t;
    t.app->spawn = [](Task) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    Answer answer = invoke(t, "refresh_now", json{{"force", false}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.body, "unable to start command refresh_now");
}

}  // namespace
}  // namespace tallymere::app
