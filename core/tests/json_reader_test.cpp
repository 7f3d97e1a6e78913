/*
 * Pins parse_json's exact error messages with their line and column, its 128-level nesting limit,
 * which numeric kind each number gets, string escape decoding, and how repeated keys are resolved
 * and recorded. error_of reduces a parse to its error text so whole tables of inputs compare
 * against expected wording.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tallymere/core/json_reader.hpp"

using tallymere::json_io::parse_json;

namespace {

// A fixed marker on success makes an unexpected success fail the comparison with a readable value
// instead of reading a missing error.
std::string error_of(std::string_view text) {
    const auto r = parse_json(text);
    return r ? std::string("<no error>") : r.error();
}

TEST(JsonReader, ErrorWordingAndPosition) {
    struct Case { std::string text; const char* error; };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"<html>", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  {}", "trailing characters at line 3 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"{\"\xfe\":1}", "invalid unicode code point at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, NestingStopsAfter128Levels) {
    // 128 nested arrays parse. With 129, the 129th opening bracket fails at column 129.
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json(ok).has_value());
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
    std::string objects;
    // These 100000 never-closed objects must stop at the limit rather than recurse on. Only the
    // message prefix is checked.
    for (int k = 0; k < 100000; ++k) objects += "{\"a\":";
    EXPECT_EQ(error_of(objects).substr(0, 24), "recursion limit exceeded");
}

// Non-negative integers that fit 64 bits stay unsigned, and negative ones that fit stay signed.
// Anything past either range becomes a double, as does any number written with a fraction, an
// exponent or as -0. 1e-400 underflows to 0.0 rather than failing, while 400 nines overflow and
// fail.
TEST(JsonReader, NumbersKeepTheirKind) {
    const auto v = parse_json(R"([0, 5, -5, 18446744073709551615, 18446744073709551616, -9223372036854775808,
        -9223372036854775809, -0, 5.0, 1e2, 1e-400, 2.5E+3])");
    ASSERT_TRUE(v.has_value()) << v.error();
    const auto& a = *v;
    EXPECT_TRUE(a[0].is_number_unsigned());
    EXPECT_TRUE(a[1].is_number_unsigned());
    EXPECT_EQ(a[2].type(), nlohmann::json::value_t::number_integer);
    EXPECT_EQ(a[2].get<std::int64_t>(), -5);
    EXPECT_EQ(a[3].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_TRUE(a[4].is_number_float());
    EXPECT_EQ(a[5].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(a[6].is_number_float());
    EXPECT_TRUE(a[7].is_number_float());
    EXPECT_TRUE(std::signbit(a[7].get<double>()));
    EXPECT_TRUE(a[8].is_number_float());
    EXPECT_DOUBLE_EQ(a[9].get<double>(), 100.0);
    EXPECT_EQ(a[10].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(a[11].get<double>(), 2500.0);
    EXPECT_EQ(error_of(std::string(400, '9')), "number out of range at line 1 column 400");
    // The exponent applies to the whole literal. "0." plus 400 zeros and a 1 is 1e-401, and e400
    // scales it to 0.1, so the digits must not underflow on their own first.
    const auto scaled = parse_json("0." + std::string(400, '0') + "1e400");
    ASSERT_TRUE(scaled.has_value());
    EXPECT_DOUBLE_EQ(scaled->get<double>(), 0.1);
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUtf8) {
    const auto v = parse_json(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u3042\ud83d\ude00", "\u0000", "あ😀"])");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ((*v)[0], "\"\\/\b\f\n\r\t");
    EXPECT_EQ((*v)[1], "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
    EXPECT_EQ((*v)[2].get<std::string>(), std::string(1, '\0'));
    EXPECT_EQ((*v)[3], "あ😀");
}

// A repeated key takes its last value, and RepeatedKeys records the object that held the repeat.
// "d" is not noted, even though its child "e" holds a repeated "x".
TEST(JsonReader, LastRepeatedKeyWinsAndIsNoted) {
    tallymere::json_io::RepeatedKeys repeated;
    const auto v = parse_json(R"({"a":1,"b":{"c":1,"c":2},"a":3,"d":{"e":{"x":1,"x":2}}})", repeated);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["a"], 3);
    EXPECT_EQ((*v)["b"]["c"], 2);
    EXPECT_TRUE(repeated.contains(*v, "a"));
    EXPECT_FALSE(repeated.contains(*v, "b"));
    EXPECT_TRUE(repeated.contains((*v)["b"], "c"));
    EXPECT_FALSE(repeated.contains((*v)["d"], "e"));
    EXPECT_TRUE(repeated.contains((*v)["d"]["e"], "x"));
    // Without a RepeatedKeys argument, the last value still wins.
    EXPECT_EQ(parse_json(R"({"a":1,"a":2})")->at("a"), 2);
}

// Only space, tab, CR and LF count as whitespace. A form feed or an embedded NUL after the
// document counts as trailing characters.
TEST(JsonReader, WhitespaceAroundTheDocument) {
    EXPECT_TRUE(parse_json(" \t\r\n{\"a\" : [ 1 , 2 ] }\r\n ").has_value());
    EXPECT_EQ(error_of("{}\f"), "trailing characters at line 1 column 3");
    EXPECT_EQ(error_of(std::string_view("{}\0", 3)), "trailing characters at line 1 column 3");
}

}  // namespace
