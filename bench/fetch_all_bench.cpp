// Wall time of fetch_all against two local vendors that answer after 300 ms
// and 900 ms. Asked at the same time, the pair takes about as long as the
// slower one: the goal is a ratio to 900 ms of at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/fake_vendor.hpp"
#include "support/test_pki.hpp"
#include "tallymere/core/fetch.hpp"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    namespace fs = std::filesystem;
    const fs::path home = tallymere::test::test_pki().folder / "home";
    fs::create_directories(home / ".claude");
    fs::create_directories(home / ".codex");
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
    const tallymere::Endpoints endpoints{claude.host(), codex.host(),
                                         tallymere::test::test_pki().ca_cert.string(), 30'000ms};

    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto results = tallymere::fetch_all(tallymere::AppConfig{}, "2.1.197", endpoints);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = results.claude && results.codex &&
                        results.claude->status.kind == tallymere::ToolStatus::Kind::Ok &&
                        results.codex->status.kind == tallymere::ToolStatus::Kind::Ok;
        std::printf("round %d: %.1f ms (ratio %.3f)%s\n", i + 1, ms, ms / 900.0, ok ? "" : " NOT OK");
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("fetch_all, vendors at 300 ms and 900 ms, %d rounds: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                rounds, median, times.front(), times.back());
    std::printf("ratio of the median to 900 ms: %.3f (goal <= 1.05)\n", median / 900.0);
    return 0;
}
