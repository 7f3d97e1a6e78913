/*
 * Parses exactly three dot-separated unsigned decimal numbers into a SemVer, throwing
 * invalid_argument on anything else, and text formats one back.
 */
#include <charconv>
#include <stdexcept>

#include "tallymere/context/app_context.hpp"

namespace tallymere::context {

SemVer parse_semver(const std::string& text) {
    SemVer v;
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') throw std::invalid_argument("not a version: " + text);
            ++p;
        }
        // No leading zeros, no signs.
        if (p == end || (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9'))
            throw std::invalid_argument("not a version: " + text);
        // from_chars on an unsigned type accepts no sign. A lone 0 passed the check above, while
        // 01 did not.
        const auto [next, ec] = std::from_chars(p, end, *parts[i]);
        // A part too large for unsigned also fails here.
        if (ec != std::errc{}) throw std::invalid_argument("not a version: " + text);
        p = next;
    }
    // Rejects trailing text such as 1.1.1-rc.
    if (p != end) throw std::invalid_argument("not a version: " + text);
    return v;
}

std::string SemVer::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace tallymere::context
