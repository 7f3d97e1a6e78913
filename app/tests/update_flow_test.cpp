#include <gtest/gtest.h>

#include <thread>

#include "support/scripted_update_service.hpp"
#include "support/test_app.hpp"
#include "tallymere/app/commands.hpp"
#include "tallymere/app/setup.hpp"
#include "tallymere/app/tray.hpp"
#include "tallymere/app/update.hpp"

namespace tallymere::app {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedUpdates;
using testing::TestApp;
using testing::release;

using Bytes = std::vector<std::uint8_t>;

std::vector<std::string> update_ready(const TestApp& t) {
    std::vector<std::string> payloads;
    for (const auto& e : t.shell.events()) {
        if (e.name == "update-ready") payloads.push_back(e.payload);
    }
    return payloads;
}

std::optional<PendingUpdate> held(const TestApp& t) {
    auto slot = t.app->state.get<PendingUpdateSlot>();
    std::lock_guard lock(slot->cell->mutex);
    return slot->cell->update;
}

// A set-up application on a scripted feed whose cycles come 5 ms apart.
struct Updating {
    TestApp t;
    std::shared_ptr<ScriptedUpdates> feed = ScriptedUpdates::attach_to(*t.app);

    Updating() {
        t.app->update_first_wait = 5ms;
        t.app->update_period = 5ms;
    }
    void start() { ASSERT_TRUE(setup_app(t.app).has_value()); }
};

TEST(UpdateLoop, CyclesLogTheirStepsAndKeepTheNewestDownload) {
    Updating u;
    u.feed->add_check(release("1.2.0", "\n  Fixes\n"));
    u.feed->add_download(Bytes{'p', '1'});
    u.feed->add_check(release("1.2.0"));  // held already
    u.feed->add_check(release("1.3.0"));
    u.feed->add_download(Bytes{'p', '2', '2'});
    u.feed->add_check(release("1.4.0"));
    u.feed->add_download(std::unexpected(std::string("the update package does not match its signature")));
    u.feed->add_check(release("1.5.0"));
    u.feed->add_download(std::unexpected(std::string("`Download request failed with status: 404 Not Found`")), false);
    u.feed->add_check(std::unexpected(std::string("Could not fetch a valid release JSON from the remote")));
    u.start();

    const std::vector<std::string> expected = {
        "[updater] アップデート v1.2.0 をダウンロードしています...",
        "[updater] ダウンロード完了",
        "[updater] v1.2.0 のダウンロード完了 (2 bytes)",
        "[updater] v1.2.0 は既にダウンロード済み",
        "[updater] アップデート v1.3.0 をダウンロードしています...",
        "[updater] ダウンロード完了",
        "[updater] v1.3.0 のダウンロード完了 (3 bytes)",
        "[updater] アップデート v1.4.0 をダウンロードしています...",
        "[updater] ダウンロード完了",
        "[updater] ダウンロード失敗: the update package does not match its signature",
        "[updater] アップデート v1.5.0 をダウンロードしています...",
        "[updater] ダウンロード失敗: `Download request failed with status: 404 Not Found`",
        "[updater] アップデートチェック失敗: Could not fetch a valid release JSON from the remote",
        "[updater] 最新バージョンです",
    };
    ASSERT_TRUE(u.t.wait_for_update_lines(expected.size()));
    u.t.tasks.join_all();
    auto lines = u.t.update_lines();
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);

    EXPECT_EQ(update_ready(u.t), (std::vector<std::string>{R"({"version":"1.2.0","notes":"Fixes"})",
                                                            R"({"version":"1.3.0","notes":null})"}));
    EXPECT_EQ(u.feed->downloads(), (std::vector<std::string>{"1.2.0", "1.3.0", "1.4.0", "1.5.0"}));
    const auto kept = held(u.t);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->release.version, "1.3.0");
    EXPECT_EQ(kept->package, (Bytes{'p', '2', '2'}));
    EXPECT_EQ(u.t.shell.tray_menu("main"), (std::vector<MenuItemId>{"update", "refresh", "settings", "quit"}));
    EXPECT_EQ(u.t.shell.item_text("update"), "Update available (v1.3.0)");
    announce_pending_update(u.t.app);
    EXPECT_EQ(update_ready(u.t).back(), R"({"version":"1.3.0","notes":null})");
}

TEST(UpdateLoop, FailingEventAndTrayAreLoggedAndTheUpdateStaysHeld) {
    Updating u;
    u.t.app->update_first_wait = 1h;  // the cycle below is the only one
    u.start();
    u.t.shell.fail("emit_event");
    u.t.shell.fail("create_menu");
    u.feed->add_check(release("1.2.0"));
    u.feed->add_download(Bytes{1});
    run_update_cycle(u.t.app);
    const std::vector<std::string> expected = {
        "[updater] アップデート v1.2.0 をダウンロードしています...",
        "[updater] ダウンロード完了",
        "[updater] v1.2.0 のダウンロード完了 (1 bytes)",
        "[updater] update-ready の emit に失敗: emit_event failed",
        "[updater] トレイ更新項目の表示に失敗: create_menu failed",
    };
    EXPECT_EQ(u.t.update_lines(), expected);
    ASSERT_TRUE(held(u.t));
    EXPECT_EQ(held(u.t)->release.version, "1.2.0");
}

TEST(UpdateLoop, ObtainingTheServiceCanFail) {
    TestApp t;
    t.app->update_first_wait = 1ms;
    t.app->update_period = 1h;
    t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    spawn_update_check(t.app);
    ASSERT_TRUE(t.wait_for_update_lines(1));
    t.tasks.join_all();
    EXPECT_EQ(t.update_lines(), std::vector<std::string>{"[updater] Updater 取得失敗: no update service in this test"});
}

TEST(UpdateLoop, WaitsFirstThenThePeriodFromTheEndOfEachCycle) {
    TestApp t;
    auto feed = ScriptedUpdates::attach_to(*t.app);
    t.app->update_first_wait = 50ms;
    t.app->update_period = 100ms;
    t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::mutex mutex;
    // Each cycle's check takes 80 ms.
    t.app->obtain_updater = [&, inner = t.app->obtain_updater]() {
        {
            std::lock_guard lock(mutex);
            starts.push_back(std::chrono::steady_clock::now());
        }
        std::this_thread::sleep_for(80ms);
        return inner();
    };
    const auto begun = std::chrono::steady_clock::now();
    spawn_update_check(t.app);
    ASSERT_TRUE(t.wait_for_update_lines(3));
    t.tasks.join_all();
    std::lock_guard lock(mutex);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_GE(starts[0] - begun, 50ms);
    EXPECT_GE(starts[1] - starts[0], 180ms) << "80 ms of cycle, then the whole period";
    EXPECT_GE(starts[2] - starts[1], 180ms);
}

TEST(UpdateLoop, TheDefaultLineGoesToStandardErrorWithItsLineBreak) {
    ::testing::internal::CaptureStderr();
    write_updater_line("[updater] 最新バージョンです");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[updater] 最新バージョンです\n");
}

TEST(AnnouncePendingUpdate, SendsTheHeldUpdateOrNothing) {
    TestApp t;
    auto slot = t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    announce_pending_update(t.app);
    EXPECT_TRUE(t.shell.events().empty());

    slot->cell->update = PendingUpdate{release("1.2.0", " \t"), {1}};
    announce_pending_update(t.app);
    slot->cell->update = PendingUpdate{release("1.3.0", "修正\n"), {1}};
    announce_pending_update(t.app);
    EXPECT_EQ(update_ready(t), (std::vector<std::string>{R"({"version":"1.2.0","notes":null})",
                                                          R"({"version":"1.3.0","notes":"修正"})"}));
    t.shell.fail("emit_event");  // ignored, and nothing is logged
    announce_pending_update(t.app);
    EXPECT_EQ(t.shell.calls_of("emit_event").size(), 3u);
    EXPECT_TRUE(t.update_lines().empty());
}

TEST(AnnouncePendingUpdate, TheTrayItemShowsTheWindowThenAnnounces) {
    TestApp t;
    auto slot = t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
    slot->cell->update = PendingUpdate{release("1.2.0"), {1}};
    on_tray_menu_event(t.app, "update");
    t.tasks.join_all();
    EXPECT_EQ(t.shell.calls(),
              (std::vector<std::string>{"show_main_window", "focus_main_window", "emit_event update-ready"}));
    EXPECT_EQ(update_ready(t), std::vector<std::string>{R"({"version":"1.2.0","notes":null})"});
}

TEST(ApplyUpdate, InstallsACopyThroughTheServiceAndKeepsTheUpdate) {
    struct Case {
        std::expected<void, std::string> install;
        const char* answer;  // null: restarts without answering
    };
    const Case cases[] = {
        {std::unexpected(std::string("pkexec: authentication refused")), "インストール失敗: pkexec: authentication refused"},
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        TestApp t;
        auto feed = ScriptedUpdates::attach_to(*t.app);
        feed->set_install(c.install);
        auto slot = t.app->state.manage<PendingUpdateSlot>(new_pending_update_slot());
        slot->cell->update = PendingUpdate{release("1.2.0"), {'!', '<', 'a'}};
        auto call = testing::make_call("apply_update");
        ASSERT_TRUE(invoke_handler(t.app, call.call));
        t.tasks.join_all();
        if (c.answer) {
            ASSERT_EQ(call.future.wait_for(0s), std::future_status::ready);
            const Answer answer = call.future.get();
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.body, c.answer);
            EXPECT_TRUE(t.shell.calls_of("restart").empty());
        } else {
            EXPECT_EQ(call.future.wait_for(0s), std::future_status::timeout);
            EXPECT_EQ(t.shell.calls_of("restart").size(), 1u);
        }
        EXPECT_EQ(feed->installs(), (std::vector<std::pair<std::string, Bytes>>{{"1.2.0", Bytes{'!', '<', 'a'}}}));
        ASSERT_TRUE(held(t));
        EXPECT_EQ(held(t)->package, (Bytes{'!', '<', 'a'}));
    }
}

}  // namespace
}  // namespace tallymere::app
