#pragma once
// Pieces of compact JSON text, appended to a string. Field order is the
// caller's; numbers and strings follow one fixed format.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallymere::json_io {

// Quotation mark, backslash and control characters escaped; everything else
// as UTF-8. Ill-formed UTF-8 becomes U+FFFD, so the text is always valid JSON.
void write_string(std::string& out, std::string_view text);

// Shortest text that reads back as the same double; whole numbers keep ".0";
// magnitudes of 1e16 or more, or below 1e-5, in exponent form (1e+16, 1.5e-7).
// NaN and infinities are written as null.
void write_float(std::string& out, double value);

void write_unsigned(std::string& out, std::uint64_t value);
void write_bool(std::string& out, bool value);

// `"key":` for a key that needs no escaping.
void write_key(std::string& out, std::string_view key);

// One compact object: `{` when made, `}` when it goes out of scope, and the
// commas between its members.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;
    ~ObjectWriter() { out_.push_back('}'); }

    // Starts the next member whose key the caller writes itself.
    std::string& next() {
        if (members_++ != 0) out_.push_back(',');
        return out_;
    }
    // Starts the next member with `"key":`; the caller appends the value.
    std::string& member(std::string_view key) {
        write_key(next(), key);
        return out_;
    }

private:
    std::string& out_;
    unsigned members_ = 0;
};

// Any parsed value as compact text: members in the value's own order, numbers
// and strings as above. Iterative, so no depth of nesting can exhaust the
// stack, and the text grows only with the value's size. Returns the deepest
// nesting of arrays and objects written (0 for a scalar).
std::size_t write_value(std::string& out, const nlohmann::json& value);

// The float format above, for a finite value.
std::string format_float(double value);

// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace tallymere::json_io
