// Wall time of one cache-miss refresh_now, from the call through the
// dispatcher to its reply, with the real joint fetch against two local
// vendors that answer after 300 ms and 900 ms. The refresh adds the store,
// the event, the tooltip and the notifications to the slower vendor's time:
// the goal is a ratio to 900 ms of at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "support/fake_shell.hpp"
#include "support/fake_vendor.hpp"
#include "support/test_pki.hpp"
#include "tallymere/app/app.hpp"
#include "tallymere/app/commands.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/core/store.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One refresh_now call; milliseconds to its answer, and whether it was good.
std::pair<double, bool> timed_refresh(const tallymere::app::AppHandle& app) {
    auto promise = std::make_shared<std::promise<tallymere::app::Answer>>();
    auto answered = promise->get_future();
    tallymere::app::Invocation call;
    call.command = "refresh_now";
    call.args = nlohmann::json{{"force", false}};
    call.answer = [promise](tallymere::app::Answer a) { promise->set_value(std::move(a)); };
    // Every round misses: a fresh, empty cache.
    app->state.get<tallymere::app::UsageCache>()->entry.reset();
    const auto start = std::chrono::steady_clock::now();
    tallymere::app::invoke_handler(app, call);
    const tallymere::app::Answer answer = answered.get();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool ok = answer.ok && answer.body.find("\"kind\":\"ok\"") != std::string::npos &&
                    answer.body.find("fetch_error") == std::string::npos;
    return {ms, ok};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path root = tallymere::test::test_pki().folder;
    const fs::path home = root / "app-bench-home";
    const fs::path data = root / "app-bench-data";
    fs::create_directories(home / ".claude");
    fs::create_directories(home / ".codex");
    fs::create_directories(data);
    std::ofstream(home / ".claude" / ".credentials.json")
        << R"({"claudeAiOauth":{"accessToken":"bench","subscriptionType":"pro"}})";
    std::ofstream(home / ".codex" / "auth.json") << R"({"tokens":{"access_token":"bench","account_id":"a"}})";
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);

    tallymere::test::FakeVendor claude, codex;
    claude.answer("/api/oauth/usage", 200,
                  R"({"five_hour":{"utilization":37.0,"resets_at":"2026-03-10T14:59:59.512301+00:00"},)"
                  R"("seven_day":{"utilization":12.5,"resets_at":"2026-03-14T09:00:00+00:00"}})",
                  300ms);
    codex.answer("/backend-api/wham/usage", 200,
                 R"({"plan_type":"plus","rate_limit":{"limit_reached":false,)"
                 R"("primary_window":{"used_percent":21,"limit_window_seconds":18000,"reset_at":1773154799},)"
                 R"("secondary_window":{"used_percent":64,"limit_window_seconds":604800,"reset_at":1773478800}}})",
                 900ms);
    const tallymere::Endpoints endpoints{claude.host(), codex.host(), tallymere::test::test_pki().ca_cert.string(),
                                         30'000ms};

    tallymere::app::testing::FakeShell shell;
    tallymere::app::TrayIconSpec icon;
    icon.id = "main";
    (void)shell.create_tray_icon(icon);
    auto app = std::make_shared<tallymere::app::App>(shell);
    app->data_folder = data;
    app->fetch = [endpoints](const tallymere::AppConfig& config, const std::string& version) {
        return tallymere::fetch_all(config, version, endpoints);
    };
    app->state.manage<tallymere::app::UsageCache>();
    app->state.manage<tallymere::app::NotifiedWindowsState>();
    tallymere::AppConfig config;
    config.notify_threshold = 10;  // the first round raises notifications too
    tallymere::save_config(data, config);

    // The first refresh of a process also probes the Claude Code version.
    auto [first_ms, first_ok] = timed_refresh(app);
    std::printf("first refresh (with the version probe): %.1f ms%s\n", first_ms, first_ok ? "" : " NOT OK");

    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        auto [ms, ok] = timed_refresh(app);
        std::printf("round %d: %.1f ms (ratio %.3f)%s\n", i + 1, ms, ms / 900.0, ok ? "" : " NOT OK");
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("refresh_now (cache miss), vendors at 300 ms and 900 ms, %d rounds: median %.1f ms, best %.1f ms, "
                "worst %.1f ms\n",
                rounds, median, times.front(), times.back());
    std::printf("ratio of the median to 900 ms: %.3f (goal <= 1.05)\n", median / 900.0);
    std::fflush(stdout);
    std::quick_exit(0);  // the detached refresh tasks have all answered
}
