#include "support/slow_vendors.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/test_pki.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace tallymere::bench {

SlowVendors::SlowVendors(const fs::path& home) {
    fs::create_directories(home / ".claude");
    fs::create_directories(home / ".codex");
    std::ofstream(home / ".claude" / ".credentials.json")
        << R"({"claudeAiOauth":{"accessToken":"bench","subscriptionType":"pro"}})";
    std::ofstream(home / ".codex" / "auth.json") << R"({"tokens":{"access_token":"bench","account_id":"a"}})";
    ::setenv("HOME", home.c_str(), 1);
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);

    claude_.answer("/api/oauth/usage", 200,
                   R"({"five_hour":{"utilization":37.0,"resets_at":"2026-03-10T14:59:59.512301+00:00"},)"
                   R"("seven_day":{"utilization":12.5,"resets_at":"2026-03-14T09:00:00+00:00"}})",
                   300ms);
    codex_.answer("/backend-api/wham/usage", 200,
                  R"({"plan_type":"plus","rate_limit":{"limit_reached":false,)"
                  R"("primary_window":{"used_percent":21,"limit_window_seconds":18000,"reset_at":1773154799},)"
                  R"("secondary_window":{"used_percent":64,"limit_window_seconds":604800,"reset_at":1773478800}}})",
                  900ms);
}

Endpoints SlowVendors::endpoints() const {
    return Endpoints{claude_.host(), codex_.host(), test::test_pki().ca_cert.string(), 30'000ms};
}

double report_round(int round, double ms, bool ok) {
    std::printf("round %d: %.1f ms (ratio %.3f)%s\n", round, ms, ms / slower_vendor_ms, ok ? "" : " NOT OK");
    return ms;
}

void report_summary(const std::string& what, std::vector<double> times, double goal) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%s, vendors at 300 ms and 900 ms, %zu rounds: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                what.c_str(), times.size(), median, times.front(), times.back());
    std::printf("ratio of the median to 900 ms: %.3f (goal \u2264 %.2f)\n", median / slower_vendor_ms, goal);
    std::fflush(stdout);
}

}  // namespace tallymere::bench
