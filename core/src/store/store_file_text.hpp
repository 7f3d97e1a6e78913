#pragma once
// The text of the store's file: a JSON object, one top-level member per line,
// each value compact, so the file grows only with what it holds.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallymere {

// The object in `text` (a leading UTF-8 byte-order mark is skipped, as an
// editor may add one); an error for anything else, nesting deeper than the
// JSON reader's limit included.
std::expected<nlohmann::json, std::string> store_values_from_text(std::string_view text);

// `values` (an object) as the file's text, which reads back with
// store_values_from_text; an error when a value nests too deep to read back.
std::expected<std::string, std::string> store_text(const nlohmann::json& values);

}  // namespace tallymere
