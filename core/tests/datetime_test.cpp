#include <gtest/gtest.h>

#include "tallymere/core/datetime.hpp"

using tallymere::UtcTime;
using tallymere::format_rfc3339;
using tallymere::parse_rfc3339;

namespace {

constexpr std::int64_t jan31_2025_091502 = 1738314902;  // 2025-01-31T09:15:02Z

TEST(FormatRfc3339, FractionDigitsFollowThePrecision) {
    struct Case { UtcTime t; const char* text; };
    const Case cases[] = {
        {{jan31_2025_091502, 0}, "2025-01-31T09:15:02Z"},
        {{jan31_2025_091502, 500'000'000}, "2025-01-31T09:15:02.500Z"},
        {{jan31_2025_091502, 250'000}, "2025-01-31T09:15:02.000250Z"},
        {{jan31_2025_091502, 1}, "2025-01-31T09:15:02.000000001Z"},
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{-1, 0}, "1969-12-31T23:59:59Z"},
        {{951782400, 0}, "2000-02-29T00:00:00Z"},
        {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
        {{-62167219201, 0}, "-000001-12-31T23:59:59Z"},
        {{253402300800, 0}, "+010000-01-01T00:00:00Z"},
        {{tallymere::max_utc_seconds, 0}, "+262143-12-31T23:59:59Z"},
        {{tallymere::min_utc_seconds, 0}, "-262144-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(c.t), c.text) << c.t.seconds;
}

TEST(ParseRfc3339, AcceptsOffsetsSeparatorsAndAnyFraction) {
    struct Case { const char* text; UtcTime t; };
    const Case cases[] = {
        {"2025-01-31T09:15:02Z", {jan31_2025_091502, 0}},
        {"2025-01-31t09:15:02z", {jan31_2025_091502, 0}},
        {"2025-01-31 09:15:02Z", {jan31_2025_091502, 0}},
        {"2025-01-31T18:15:02+09:00", {jan31_2025_091502, 0}},
        {"2025-01-31T04:45:02-04:30", {jan31_2025_091502, 0}},
        {"2025-01-31T09:15:02.5Z", {jan31_2025_091502, 500'000'000}},
        {"2025-01-31T09:15:02.123456789987Z", {jan31_2025_091502, 123'456'789}},
        {"2025-01-31T09:15:02.000250+00:00", {jan31_2025_091502, 250'000}},
        {"0000-01-01T00:30:00+01:00", {-62167219200 - 1800, 0}},
        {"2016-12-31T23:59:60Z", {1483228800, 0}},
    };
    for (const auto& c : cases) {
        const auto t = parse_rfc3339(c.text);
        ASSERT_TRUE(t.has_value()) << c.text;
        EXPECT_EQ(*t, c.t) << c.text;
    }
}

TEST(ParseRfc3339, RefusesOtherForms) {
    for (const char* text : {
             "", "2025-01-31", "2025-01-31T09:15:02", "2025-01-31T09:15:02Z ", " 2025-01-31T09:15:02Z",
             "2025-01-31T09:15:02ZZ", "2025-01-31x09:15:02Z", "2025-1-31T09:15:02Z", "25-01-31T09:15:02Z",
             "2025-01-31T09:15:02.Z", "2025-01-31T09:15:02+0900", "2025-01-31T09:15:02+09", "2025-02-29T00:00:00Z",
             "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2025-01-32T00:00:00Z", "2025-01-31T24:00:00Z",
             "2025-01-31T09:60:00Z", "2025-01-31T09:15:61Z", "2025-01-31T09:15:02+24:00", "+2025-01-31T09:15:02Z",
             "2025-01-31T09:15:02.5+09:00x", "2025\xef\xbc\x8d" "01-31T09:15:02Z",
             // Signed years only outside 0..9999, with four to six digits, inside the range.
             "+002025-01-31T09:15:02Z", "-000000-01-01T00:00:00Z", "+10000", "+100-01-01T00:00:00Z",
             "+0100000-01-01T00:00:00Z", "+262144-01-01T00:00:00Z", "-262145-12-31T23:59:59Z",
             "+262143-12-31T23:59:59-00:01", "+-10000-01-01T00:00:00Z"}) {
        EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
    }
}

TEST(ParseRfc3339, RoundTripsWhatTheWriterWrites) {
    // A Codex reset time sent in milliseconds lands tens of thousands of years ahead.
    const UtcTime millis_as_seconds{1'773'154'799'000, 0};
    for (const UtcTime t : {UtcTime{jan31_2025_091502, 7}, UtcTime{-86399, 999'000'000}, UtcTime{4102444800, 1000},
                            millis_as_seconds, UtcTime{253402300800, 0}, UtcTime{253402300799, 5},
                            UtcTime{-62167219201, 0}, UtcTime{tallymere::max_utc_seconds, 999'999'999},
                            UtcTime{tallymere::min_utc_seconds, 0}}) {
        EXPECT_EQ(parse_rfc3339(format_rfc3339(t)), t) << format_rfc3339(t);
    }
}

TEST(ParseRfc3339, ReadsTheShorterSignedYearsOfEarlierVersions) {
    EXPECT_EQ(parse_rfc3339("+10000-01-01T00:00:00Z"), (UtcTime{253402300800, 0}));
    EXPECT_EQ(parse_rfc3339("-0001-12-31T23:59:59Z"), (UtcTime{-62167219201, 0}));
    EXPECT_EQ(parse_rfc3339("+56158-02-11T09:30:00+09:00"), parse_rfc3339("+056158-02-11T00:30:00Z"));
}

TEST(DateTimeArithmetic, SecondsBetweenTruncateTowardZero) {
    EXPECT_EQ(tallymere::whole_seconds_between({10, 0}, {12, 999'999'999}), 2);
    EXPECT_EQ(tallymere::whole_seconds_between({12, 999'999'999}, {10, 0}), -2);
    EXPECT_EQ(tallymere::whole_seconds_between({10, 500}, {11, 0}), 0);
    EXPECT_EQ(tallymere::whole_seconds_between({11, 0}, {10, 500}), 0);
    EXPECT_EQ(tallymere::add_seconds({10, 5}, 4294967295), (UtcTime{4294967305, 5}));
    EXPECT_EQ(tallymere::add_seconds({INT64_MAX - 1, 0}, 10).seconds, INT64_MAX);
}

TEST(DateTimeArithmetic, UnixSecondsWithinTheCalendarRange) {
    EXPECT_EQ(tallymere::from_unix_seconds(-1), (UtcTime{-1, 0}));
    EXPECT_TRUE(tallymere::from_unix_seconds(tallymere::max_utc_seconds).has_value());
    EXPECT_FALSE(tallymere::from_unix_seconds(tallymere::max_utc_seconds + 1).has_value());
    EXPECT_FALSE(tallymere::from_unix_seconds(INT64_MIN).has_value());
}

}  // namespace
