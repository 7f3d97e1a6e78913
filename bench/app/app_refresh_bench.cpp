// Wall time of one cache-miss refresh_now, from the call through the
// dispatcher to its reply, with the real joint fetch against two local
// vendors that answer after 300 ms and 900 ms. The refresh adds the store,
// the event, the tooltip and the notifications to the slower vendor's time:
// the goal is a ratio to 900 ms of at most 1.02. bench/page-refresh.mjs
// measures the same through the real program and its page.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include "support/fake_shell.hpp"
#include "support/slow_vendors.hpp"
#include "support/test_pki.hpp"
#include "tallymere/app/app.hpp"
#include "tallymere/app/commands.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/core/process_libraries.hpp"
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
    if (!tallymere::initialise_process_libraries()) return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const fs::path root = tallymere::test::test_pki().folder;
    const fs::path data = root / "app-bench-data";
    fs::create_directories(data);
    const tallymere::bench::SlowVendors vendors(root / "app-bench-home");
    const auto endpoints = vendors.endpoints();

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
        times.push_back(tallymere::bench::report_round(i + 1, ms, ok));
    }
    tallymere::bench::report_summary("refresh_now (cache miss)", times, 1.02);
    std::quick_exit(0);  // the detached refresh tasks have all answered
}
