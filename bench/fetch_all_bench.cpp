// Wall time of fetch_all against two local vendors that answer after 300 ms
// and 900 ms. Asked at the same time, the pair takes about as long as the
// slower one: the goal is a ratio to 900 ms of at most 1.05.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "support/slow_vendors.hpp"
#include "support/test_pki.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/core/process_libraries.hpp"

int main(int argc, char** argv) {
    if (!tallymere::initialise_process_libraries()) return 1;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const tallymere::bench::SlowVendors vendors(tallymere::test::test_pki().folder / "home");
    const auto endpoints = vendors.endpoints();

    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto results = tallymere::fetch_all(tallymere::AppConfig{}, "2.1.197", endpoints);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const bool ok = results.claude && results.codex &&
                        results.claude->status.kind == tallymere::ToolStatus::Kind::Ok &&
                        results.codex->status.kind == tallymere::ToolStatus::Kind::Ok;
        times.push_back(tallymere::bench::report_round(i + 1, ms, ok));
    }
    tallymere::bench::report_summary("fetch_all", times, 1.05);
    return 0;
}
