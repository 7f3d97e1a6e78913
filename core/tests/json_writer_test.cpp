/*
 * Checks the json_io writers: the text write_float gives for doubles, write_string's escaping and
 * its replacement of ill-formed UTF-8, and write_value's compact output together with the nesting
 * depth it returns. Each helper appends into an empty string and returns it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tallymere/core/json_writer.hpp"

namespace {

std::string float_text(double d) {
    std::string out;
    tallymere::json_io::write_float(out, d);
    return out;
}

std::string string_text(std::string_view s) {
    std::string out;
    tallymere::json_io::write_string(out, s);
    return out;
}

// Whole numbers keep a ".0", and NaN and both infinities become null. Across these cases, plain
// decimals run from 1e-5 up to just below 1e16, with exponent form outside that range: 1e-5 prints
// 0.00001 but 9.9e-6 prints 9.9e-6, and 1e16 prints 1e+16. Shortest round-trip digits are kept, as
// 0.1 + 0.2 shows.
TEST(JsonWriter, FloatFormat) {
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {80, "80.0"}, {37, "37.0"}, {0.5, "0.5"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {-12.25, "-12.25"},
        {0.1 + 0.2, "0.30000000000000004"}, {1e16, "1e+16"}, {1.5e-7, "1.5e-7"}, {2.5e300, "2.5e+300"},
        {1e-5, "0.00001"}, {9.9e-6, "9.9e-6"}, {1e15, "1000000000000000.0"}, {9999999999999998, "9999999999999998.0"},
        {123456789.125, "123456789.125"}, {-1e16, "-1e+16"}, {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"}, {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(JsonWriter, StringEscaping) {
    EXPECT_EQ(string_text("a\"b\\c"), R"("a\"b\\c")");
    // Only bytes below 0x20 are escaped; 0x7F and "/" pass through unchanged.
    EXPECT_EQ(string_text("\n\r\t\b\f\x01\x1f\x7f/"), "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f/\"");
    EXPECT_EQ(string_text(std::string_view("\0", 1)), R"("\u0000")");
    EXPECT_EQ(string_text("プラン😀"), "\"プラン😀\"");
    // Ill-formed UTF-8 cannot make the text invalid JSON.
    EXPECT_EQ(string_text("a\xff" "b\xc3"), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
}

// Object keys come out sorted and no whitespace is added. The returned depth is the deepest
// nesting: 0 for a scalar, 1 for an empty container, and 3 for [[{}],1].
TEST(JsonWriter, AnyValueCompactAndReadableAgain) {
    using nlohmann::json;
    struct Case { json value; const char* text; std::size_t depth; };
    const Case cases[] = {
        {json(nullptr), "null", 0},
        {json::object(), "{}", 1},
        {json::array(), "[]", 1},
        {json{{"b", {1, -2, 2.5}}, {"a", "x\"y"}, {"\u00e9\n", true}}, R"({"a":"x\"y","b":[1,-2,2.5],"é\n":true})", 2},
        {json{{"p", 37.0}, {"q", std::nan("")}, {"r", 18446744073709551615u}}, R"({"p":37.0,"q":null,"r":18446744073709551615})", 1},
        {json::array({json::array({json::object()}), 1}), "[[{}],1]", 3},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(tallymere::json_io::write_value(out, c.value), c.depth) << c.text;
        EXPECT_EQ(out, c.text);
    }
}

// A million nested arrays must be written without deep recursion. The returned depth equals the
// nesting count.
TEST(JsonWriter, DeepValueNeedsNoStack) {
    nlohmann::json deep = nlohmann::json::array();
    nlohmann::json* inner = &deep;
    for (int level = 1; level < 1'000'000; ++level) inner = &inner->emplace_back(nlohmann::json::array());
    std::string out;
    EXPECT_EQ(tallymere::json_io::write_value(out, deep), 1'000'000u);
    EXPECT_EQ(out, std::string(1'000'000, '[') + std::string(1'000'000, ']'));
}

}  // namespace
