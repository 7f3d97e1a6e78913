#include <cstdio>

#include "datetime_civil.hpp"
#include "tallymere/core/datetime.hpp"

namespace tallymere {

namespace {

void append_digits(std::string& out, std::uint64_t value, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) out.push_back('0');
    while (n > 0) out.push_back(buf[--n]);
}

// Reads exactly `count` ASCII digits at `pos`.
bool read_fixed(std::string_view s, std::size_t& pos, std::size_t count, unsigned& value) {
    if (s.size() - pos < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return true;
}

// Four digits, or a sign and four to six digits for a year outside 0..9999
// (six as written now, fewer as older versions wrote them).
bool read_year(std::string_view s, std::size_t& pos, std::int64_t& year) {
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const bool negative = s[pos] == '-';
        std::size_t end = ++pos;
        while (end < s.size() && end - pos < 7 && s[end] >= '0' && s[end] <= '9') ++end;
        const std::size_t digits = end - pos;
        unsigned magnitude = 0;
        if (digits < 4 || digits > 6 || !read_fixed(s, pos, digits, magnitude)) return false;
        year = negative ? -static_cast<std::int64_t>(magnitude) : magnitude;
        return year < 0 || year > 9999;
    }
    unsigned plain = 0;
    if (!read_fixed(s, pos, 4, plain)) return false;
    year = plain;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::string format_rfc3339(UtcTime t) {
    const std::int64_t days = civil::floor_div(t.seconds, 86400);
    const std::int64_t secs_of_day = t.seconds - days * 86400;
    const civil::Date d = civil::civil_from_days(days);

    std::string out;
    out.reserve(32);
    if (d.year >= 0 && d.year <= 9999) {
        append_digits(out, static_cast<std::uint64_t>(d.year), 4);
    } else {
        // Six digits: ISO 8601's expanded year, which ECMAScript's date parser also reads.
        out.push_back(d.year < 0 ? '-' : '+');
        const std::uint64_t magnitude =
            d.year < 0 ? 0 - static_cast<std::uint64_t>(d.year) : static_cast<std::uint64_t>(d.year);
        append_digits(out, magnitude, 6);
    }
    out.push_back('-');
    append_digits(out, d.month, 2);
    out.push_back('-');
    append_digits(out, d.day, 2);
    out.push_back('T');
    append_digits(out, static_cast<std::uint64_t>(secs_of_day / 3600), 2);
    out.push_back(':');
    append_digits(out, static_cast<std::uint64_t>(secs_of_day / 60 % 60), 2);
    out.push_back(':');
    append_digits(out, static_cast<std::uint64_t>(secs_of_day % 60), 2);
    if (t.nanos != 0) {
        out.push_back('.');
        if (t.nanos % 1'000'000 == 0) {
            append_digits(out, t.nanos / 1'000'000, 3);
        } else if (t.nanos % 1'000 == 0) {
            append_digits(out, t.nanos / 1'000, 6);
        } else {
            append_digits(out, t.nanos, 9);
        }
    }
    out.push_back('Z');
    return out;
}

std::optional<UtcTime> parse_rfc3339(std::string_view s) {
    std::size_t pos = 0;
    std::int64_t year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!read_year(s, pos, year) || !expect(s, pos, '-') || !read_fixed(s, pos, 2, month) ||
        !expect(s, pos, '-') || !read_fixed(s, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
    ++pos;
    if (!read_fixed(s, pos, 2, hour) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, minute) ||
        !expect(s, pos, ':') || !read_fixed(s, pos, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || day > civil::days_in_month(year, month)) return std::nullopt;
    // 60 is a leap second; it is read as the first second of the next minute.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    std::uint32_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
    }

    std::int64_t offset = 0;
    if (pos >= s.size()) return std::nullopt;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        const bool negative = s[pos] == '-';
        ++pos;
        unsigned oh = 0, om = 0;
        if (!read_fixed(s, pos, 2, oh) || !expect(s, pos, ':') || !read_fixed(s, pos, 2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (static_cast<std::int64_t>(oh) * 60 + om) * 60;
        if (negative) offset = -offset;
    } else {
        return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;

    const std::int64_t days = civil::days_from_civil({year, month, day});
    const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
    const std::int64_t utc = local - offset;
    if (utc < min_utc_seconds || utc > max_utc_seconds) return std::nullopt;
    return UtcTime{utc, nanos};
}

}  // namespace tallymere
