#include "tallymere/core/updater/semantic_version.hpp"

#include <charconv>
#include <vector>

namespace tallymere::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return true;
}

bool identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Empty when the identifiers are well formed, else what is wrong.
std::string check_identifiers(std::string_view part, bool numeric_without_leading_zero, std::string_view what) {
    for (std::string_view id : split_dots(part)) {
        if (id.empty()) return "empty " + std::string(what) + " identifier";
        for (std::size_t i = 0; i < id.size(); ++i) {
            if (identifier_char(id[i])) continue;
            // The whole UTF-8 sequence, so that the text stays valid.
            std::size_t end = i + 1;
            if (static_cast<unsigned char>(id[i]) >= 0xC0) {
                while (end < id.size() && end - i < 4 && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80) ++end;
            }
            return "invalid character `" + std::string(id.substr(i, end - i)) + "` in " + std::string(what);
        }
        if (numeric_without_leading_zero && id.size() > 1 && id[0] == '0' && all_digits(id)) {
            return "leading zero in " + std::string(what) + " identifier `" + std::string(id) + "`";
        }
    }
    return {};
}

// Numeric identifiers: by value, then (build metadata only, where leading
// zeros may appear) the shorter first.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
        while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
        return s;
    };
    const std::string_view av = strip(a), bv = strip(b);
    if (auto c = av.size() <=> bv.size(); c != 0) return c;
    if (auto c = av.compare(bv) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
}

// Identifier by identifier: numeric ones before alphanumeric ones,
// alphanumeric ones in ASCII order, a shorter list first when it is a prefix.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const auto left = split_dots(a), right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const bool ln = all_digits(left[i]), rn = all_digits(right[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (ln && rn) {
            c = compare_numeric(left[i], right[i]);
        } else if (ln != rn) {
            c = ln ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = left[i].compare(right[i]) <=> 0;
        }
        if (c != 0) return c;
    }
    return left.size() <=> right.size();
}

}  // namespace

std::string SemanticVersion::text() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre_release.empty() != b.pre_release.empty()) {
        return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre_release.empty()) {
        if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a.build.empty()) return std::strong_ordering::equal;
    return compare_identifiers(a.build, b.build);
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    // Longer ones are no one's version, and the error below would repeat them.
    if (text.size() > kMaxVersionLength) {
        return std::unexpected("the version is longer than " + std::to_string(kMaxVersionLength) + " characters");
    }
    const auto fail = [&](const std::string& why) {
        return std::unexpected("`" + std::string(text) + "` is not a semantic version: " + why);
    };
    std::string_view rest = text;
    std::string_view build, pre;
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (auto why = check_identifiers(build, false, "build metadata"); !why.empty()) return fail(why);
    }
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        pre = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (auto why = check_identifiers(pre, true, "pre-release"); !why.empty()) return fail(why);
    }

    const auto numbers = split_dots(rest);
    if (numbers.size() != 3) return fail("expected MAJOR.MINOR.PATCH");
    SemanticVersion v;
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view n = numbers[i];
        if (n.empty() || !all_digits(n)) return fail("expected MAJOR.MINOR.PATCH");
        if (n.size() > 1 && n[0] == '0') return fail("leading zero in `" + std::string(n) + "`");
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), *fields[i]);
        if (ec != std::errc{} || end != n.data() + n.size()) return fail("`" + std::string(n) + "` is too large");
    }
    v.pre_release = pre;
    v.build = build;
    return v;
}

}  // namespace tallymere::updater
