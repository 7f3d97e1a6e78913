#pragma once
// Typed reading of parsed JSON values, with one wording for every reader:
//   invalid type: <found>, expected <expectation>
//   invalid value: <found>, expected <expectation>
//   invalid length N, expected <expectation>
//   missing field `x` / duplicate field `x`
//   unknown variant `x`, expected `a` or `b` / expected one of `a`, `b`, `c`
// where <found> is one of: null, boolean `true`, integer `5`,
// floating point `5.5`, string "x", sequence, map.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tallymere/core/datetime.hpp"

namespace tallymere::json_io {

// Expectation of an array with more elements than its record has fields.
inline constexpr std::string_view expect_fewer_elements = "fewer elements in array";
inline constexpr std::string_view expect_bool = "a boolean";
inline constexpr std::string_view expect_string = "a string";
inline constexpr std::string_view expect_u32 = "u32";
inline constexpr std::string_view expect_f64 = "f64";
inline constexpr std::string_view expect_sequence = "a sequence";
inline constexpr std::string_view expect_datetime = "an RFC 3339 date-time string";

std::string describe(const nlohmann::json& found);

std::string invalid_type(const nlohmann::json& found, std::string_view expected);
std::string invalid_value(const nlohmann::json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names);

std::expected<bool, std::string> read_bool(const nlohmann::json& v);
// Any number; integers are converted.
std::expected<double, std::string> read_f64(const nlohmann::json& v);
// An integer 0..4294967295; no fraction, no exponent.
std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& v);
std::expected<std::string, std::string> read_string(const nlohmann::json& v);
// A string holding an RFC 3339 date-time with any offset, as UTC.
std::expected<UtcTime, std::string> read_datetime(const nlohmann::json& v);

}  // namespace tallymere::json_io
