#pragma once
// Strict JSON text reader: standard JSON only, nesting up to 128 levels,
// numbers within the double range, valid UTF-8, no byte-order mark.
//
// Errors read "<what> at line L column C": L counts from 1, C is the number
// of bytes of line L consumed when the reader stopped (0 for an empty text).
// What: "EOF while parsing a value", "EOF while parsing a list",
// "EOF while parsing an object", "EOF while parsing a string",
// "expected value", "expected ident" (a misspelt true/false/null),
// "expected `,` or `]`", "expected `,` or `}`", "expected `:`",
// "key must be a string", "trailing comma", "trailing characters",
// "invalid number", "number out of range", "invalid escape",
// "control character (\u0000-\u001F) found while parsing a string",
// "invalid unicode code point" (bad UTF-8), "unexpected end of hex escape",
// "lone leading surrogate in hex escape", "lone trailing surrogate in hex escape",
// "recursion limit exceeded".
//
// Numbers: non-negative integers become unsigned, negative ones signed
// integers; a fraction, an exponent, -0 or an integer beyond 64 bits gives a
// double. Objects are maps sorted by key; of repeated keys the last wins.
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallymere::json_io {

inline constexpr int max_nesting = 128;

// Keys that occurred more than once, by the object that holds them, for
// readers that refuse a repeated key. Keep it alive with the parsed value.
class RepeatedKeys {
public:
    void add(const nlohmann::json::object_t* object, std::string key);
    bool contains(const nlohmann::json& object, std::string_view key) const;
    bool empty() const { return keys_.empty(); }
    // Replaced values stay alive so that no later object reuses their address.
    void keep(nlohmann::json&& replaced) { kept_.push_back(std::move(replaced)); }

private:
    std::set<std::pair<const void*, std::string>, std::less<>> keys_;
    std::vector<nlohmann::json> kept_;
};

std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// As above, also noting every repeated key in `repeated`.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text, RepeatedKeys& repeated);

}  // namespace tallymere::json_io
