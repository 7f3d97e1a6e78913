#pragma once
// What both refresh benchmarks stand on: two local HTTPS vendors that answer
// after 300 ms and 900 ms, a HOME holding both sign-in files, and the summary
// line of a series of timed rounds.
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_vendor.hpp"
#include "tallymere/core/fetch.hpp"

namespace tallymere::bench {

inline constexpr double slower_vendor_ms = 900.0;

class SlowVendors {
public:
    // Writes both sign-in files below `home` and points HOME at it.
    explicit SlowVendors(const std::filesystem::path& home);

    Endpoints endpoints() const;

private:
    test::FakeVendor claude_;
    test::FakeVendor codex_;
};

// Prints one round's time, and returns it for the summary.
double report_round(int round, double ms, bool ok);

// Median, best and worst of the rounds and the median's ratio to the slower
// vendor, beside `goal`, the ratio aimed at.
void report_summary(const std::string& what, std::vector<double> times, double goal);

}  // namespace tallymere::bench
