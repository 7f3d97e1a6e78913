/*
 * Wildcard patterns matched against a whole text: parse only checks that each backslash escapes a
 * following character, and matches treats '*' as any run, '?' as any single character and a
 * backslash as making the next character literal.
 */
#include "tallymere/context/glob.hpp"

#include <vector>

namespace tallymere::context {

std::expected<Glob, std::string> Glob::parse(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (i + 1 == pattern.size()) return std::unexpected("pattern ends with an escape: " + std::string(pattern));
            // Skipping the escaped character makes a doubled backslash one complete escape rather
            // than a trailing one.
            ++i;
        }
    }
    return Glob(std::string(pattern));
}

bool Glob::matches(std::string_view text) const {
    // Iterative matcher with one backtrack point for the last '*'.
    const std::string_view p = pattern_;
    std::size_t pi = 0, ti = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (ti < text.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = ++pi;
            star_text = ti;
            continue;
        }
        if (pi < p.size()) {
            char want = p[pi];
            std::size_t step = 1;
            // p[pi + 1] exists because parse rejects a pattern that ends in a backslash.
            if (want == '\\') { want = p[pi + 1]; step = 2; }
            // The raw character is tested for '?', so an escaped question mark only matches
            // itself.
            if ((p[pi] == '?' ) || want == text[ti]) {
                pi += step;
                ++ti;
                continue;
            }
        }
        if (star == std::string_view::npos) return false;
        pi = star;
        // On a mismatch the star absorbs one more text character and matching resumes just after
        // it. For a*b*c against axxbyy, the last star keeps retrying until the text runs out, so
        // pi stops short of the pattern's end and the result is false.
        ti = ++star_text;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Only trailing stars may remain, and they match the empty rest; this is how * matches an
    // empty text.
    return pi == p.size();
}

}  // namespace tallymere::context
