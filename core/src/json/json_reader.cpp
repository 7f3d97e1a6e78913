#include "tallymere/core/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

namespace tallymere::json_io {

void RepeatedKeys::add(const nlohmann::json::object_t* object, std::string key) {
    keys_.emplace(static_cast<const void*>(object), std::move(key));
}

bool RepeatedKeys::contains(const nlohmann::json& object, std::string_view key) const {
    if (!object.is_object()) return false;
    const void* id = object.get_ptr<const nlohmann::json::object_t*>();
    // std::less<> on pairs does not mix string and string_view, so build the key.
    return keys_.contains(std::pair<const void*, std::string>(id, std::string(key)));
}

namespace {

struct Failure {
    std::string message;
};

class Reader {
public:
    Reader(std::string_view text, RepeatedKeys* repeated) : s_(text), repeated_(repeated) {}

    nlohmann::json document() {
        nlohmann::json value = parse_value();
        skip_ws();
        if (i_ < s_.size()) peek_fail("trailing characters");
        return value;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
    RepeatedKeys* repeated_;

    [[noreturn]] void fail_at(std::string_view what, std::size_t index) const {
        const std::string_view before = s_.substr(0, index);
        const std::size_t last_nl = before.rfind('\n');
        const std::size_t line_start = last_nl == std::string_view::npos ? 0 : last_nl + 1;
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        std::string msg(what);
        msg += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
        throw Failure{std::move(msg)};
    }
    // At what has been consumed so far.
    [[noreturn]] void fail(std::string_view what) const { fail_at(what, i_); }
    // Including the byte that was looked at but not consumed.
    [[noreturn]] void peek_fail(std::string_view what) const { fail_at(what, std::min(s_.size(), i_ + 1)); }

    bool at_end() const { return i_ >= s_.size(); }
    unsigned char cur() const { return static_cast<unsigned char>(s_[i_]); }

    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }

    nlohmann::json parse_value() {
        skip_ws();
        if (at_end()) peek_fail("EOF while parsing a value");
        switch (cur()) {
            case 'n': ++i_; ident("ull"); return nullptr;
            case 't': ++i_; ident("rue"); return true;
            case 'f': ++i_; ident("alse"); return false;
            case '-': ++i_; return number(false);
            case '"': ++i_; return parse_string();
            case '[': return nested(&Reader::array_body);
            case '{': return nested(&Reader::object_body);
            default:
                if (cur() >= '0' && cur() <= '9') return number(true);
                peek_fail("expected value");
        }
    }

    nlohmann::json nested(nlohmann::json (Reader::*body)()) {
        if (depth_ >= max_nesting) peek_fail("recursion limit exceeded");
        ++depth_;
        ++i_;
        nlohmann::json value = (this->*body)();
        --depth_;
        return value;
    }

    void ident(std::string_view rest) {
        for (char expected : rest) {
            if (at_end()) fail("EOF while parsing a value");
            if (s_[i_++] != expected) fail("expected ident");
        }
    }

    bool digit_next() const { return !at_end() && cur() >= '0' && cur() <= '9'; }

    nlohmann::json number(bool positive) {
        const std::size_t start = positive ? i_ : i_ - 1;
        if (at_end()) fail("EOF while parsing a value");
        const unsigned char first = cur();
        ++i_;
        if (first == '0') {
            if (digit_next()) peek_fail("invalid number");
        } else if (first >= '1' && first <= '9') {
            while (digit_next()) ++i_;
        } else {
            fail("invalid number");
        }
        const std::size_t int_end = i_;
        bool is_float = false;
        if (!at_end() && cur() == '.') {
            is_float = true;
            ++i_;
            if (!digit_next()) {
                if (at_end()) peek_fail("EOF while parsing a value");
                peek_fail("invalid number");
            }
            while (digit_next()) ++i_;
        }
        if (!at_end() && (cur() == 'e' || cur() == 'E')) {
            is_float = true;
            ++i_;
            if (!at_end() && (cur() == '+' || cur() == '-')) ++i_;
            if (at_end()) fail("EOF while parsing a value");
            if (!digit_next()) {
                ++i_;
                fail("invalid number");
            }
            while (digit_next()) ++i_;
        }
        const std::string_view text = s_.substr(start, i_ - start);
        if (!is_float) {
            const std::string_view digits = s_.substr(positive ? start : start + 1, int_end - (positive ? start : start + 1));
            std::uint64_t magnitude = 0;
            const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
            if (ec == std::errc() && p == digits.data() + digits.size()) {
                if (positive) return magnitude;
                if (magnitude == 0) return -0.0;
                if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
                    return static_cast<std::int64_t>(0 - magnitude);
                }
            }
            // Too large for 64 bits: read as a double below.
        }
        return to_double(text);
    }

    nlohmann::json to_double(std::string_view text) {
        double value = 0.0;
        const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc()) return value;
        if (magnitude_at_least_one(text)) fail("number out of range");
        return text.front() == '-' ? -0.0 : 0.0;  // underflow reads as zero
    }

    // For a number the double range cannot hold: too large rather than too small?
    static bool magnitude_at_least_one(std::string_view text) {
        std::size_t k = text.front() == '-' ? 1 : 0;
        std::int64_t int_digits = 0;
        std::int64_t seen = 0;        // digits so far, integer and fraction
        std::int64_t first_nonzero = -1;
        bool in_fraction = false;
        for (; k < text.size() && text[k] != 'e' && text[k] != 'E'; ++k) {
            if (text[k] == '.') {
                in_fraction = true;
                continue;
            }
            if (!in_fraction) ++int_digits;
            if (first_nonzero < 0 && text[k] != '0') first_nonzero = seen;
            ++seen;
        }
        if (first_nonzero < 0) return false;
        std::int64_t exponent = 0;
        if (k < text.size()) {
            ++k;
            bool negative = false;
            if (text[k] == '+' || text[k] == '-') negative = text[k++] == '-';
            for (; k < text.size(); ++k) {
                exponent = std::min<std::int64_t>(exponent * 10 + (text[k] - '0'), 1'000'000'000'000);
            }
            if (negative) exponent = -exponent;
        }
        // Power of ten of the leading non-zero digit.
        return int_digits - 1 - first_nonzero + exponent >= 0;
    }

    void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Length of the well-formed UTF-8 sequence at i_, or 0.
    std::size_t utf8_length() const {
        const unsigned char b0 = cur();
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
        else if (b0 == 0xE0) { len = 3; lo = 0xA0; }
        else if (b0 >= 0xE1 && b0 <= 0xEC) len = 3;
        else if (b0 == 0xED) { len = 3; hi = 0x9F; }
        else if (b0 >= 0xEE && b0 <= 0xEF) len = 3;
        else if (b0 == 0xF0) { len = 4; lo = 0x90; }
        else if (b0 >= 0xF1 && b0 <= 0xF3) len = 4;
        else if (b0 == 0xF4) { len = 4; hi = 0x8F; }
        else return 0;
        if (s_.size() - i_ < len) return 0;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s_[i_ + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
        }
        return len;
    }

    std::uint32_t hex4() {
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            fail("EOF while parsing a string");
        }
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            n <<= 4;
            if (c >= '0' && c <= '9') n |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') n |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') n |= static_cast<std::uint32_t>(c - 'A' + 10);
            else fail("invalid escape");
        }
        return n;
    }

    void escape(std::string& out) {
        if (at_end()) fail("EOF while parsing a string");
        const char c = s_[i_++];
        switch (c) {
            case '"': out.push_back('"'); return;
            case '\\': out.push_back('\\'); return;
            case '/': out.push_back('/'); return;
            case 'b': out.push_back('\b'); return;
            case 'f': out.push_back('\f'); return;
            case 'n': out.push_back('\n'); return;
            case 'r': out.push_back('\r'); return;
            case 't': out.push_back('\t'); return;
            case 'u': break;
            default: fail("invalid escape");
        }
        std::uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (at_end()) fail("EOF while parsing a string");
            if (s_[i_] != '\\') fail("unexpected end of hex escape");
            ++i_;
            if (at_end()) fail("EOF while parsing a string");
            if (s_[i_] != 'u') fail("unexpected end of hex escape");
            ++i_;
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
    }

    std::string parse_string() {
        std::string out;
        for (;;) {
            if (at_end()) fail("EOF while parsing a string");
            const unsigned char c = cur();
            if (c == '"') {
                ++i_;
                return out;
            }
            if (c == '\\') {
                ++i_;
                escape(out);
            } else if (c < 0x20) {
                ++i_;
                fail("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++i_;
            } else {
                const std::size_t len = utf8_length();
                if (len == 0) {
                    ++i_;
                    fail("invalid unicode code point");
                }
                out.append(s_.substr(i_, len));
                i_ += len;
            }
        }
    }

    nlohmann::json array_body() {
        nlohmann::json arr = nlohmann::json::array();
        skip_ws();
        if (at_end()) peek_fail("EOF while parsing a list");
        if (cur() == ']') {
            ++i_;
            return arr;
        }
        for (;;) {
            arr.push_back(parse_value());
            skip_ws();
            if (at_end()) peek_fail("EOF while parsing a list");
            if (cur() == ']') {
                ++i_;
                return arr;
            }
            if (cur() != ',') peek_fail("expected `,` or `]`");
            ++i_;
            skip_ws();
            if (at_end()) peek_fail("EOF while parsing a value");
            if (cur() == ']') peek_fail("trailing comma");
        }
    }

    nlohmann::json object_body() {
        nlohmann::json obj = nlohmann::json::object();
        auto& map = *obj.get_ptr<nlohmann::json::object_t*>();
        skip_ws();
        if (at_end()) peek_fail("EOF while parsing an object");
        if (cur() == '}') {
            ++i_;
            return obj;
        }
        for (;;) {
            if (cur() != '"') peek_fail("key must be a string");
            ++i_;
            std::string key = parse_string();
            skip_ws();
            if (at_end()) peek_fail("EOF while parsing an object");
            if (cur() != ':') peek_fail("expected `:`");
            ++i_;
            nlohmann::json value = parse_value();
            auto [it, inserted] = map.try_emplace(key);
            if (!inserted && repeated_ != nullptr) {
                repeated_->add(&map, key);
                repeated_->keep(std::move(it->second));
            }
            it->second = std::move(value);
            skip_ws();
            if (at_end()) peek_fail("EOF while parsing an object");
            if (cur() == '}') {
                ++i_;
                return obj;
            }
            if (cur() != ',') peek_fail("expected `,` or `}`");
            ++i_;
            skip_ws();
            if (at_end()) peek_fail("EOF while parsing a value");
            if (cur() == '}') peek_fail("trailing comma");
        }
    }
};

std::expected<nlohmann::json, std::string> run(std::string_view text, RepeatedKeys* repeated) {
    try {
        Reader reader(text, repeated);
        return reader.document();
    } catch (Failure& f) {
        return std::unexpected(std::move(f.message));
    }
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) { return run(text, nullptr); }

std::expected<nlohmann::json, std::string> parse_json(std::string_view text, RepeatedKeys& repeated) {
    return run(text, &repeated);
}

}  // namespace tallymere::json_io
