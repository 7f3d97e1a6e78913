#include "tallymere/core/json_value_read.hpp"

#include "tallymere/core/json_writer.hpp"

namespace tallymere::json_io {

namespace {

// The string in quotes with its special characters escaped.
std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                    out += "}";
                } else {
                    out.push_back(ch);
                }
        }
    }
    out += "\"";
    return valid_utf8(out);
}

}  // namespace

std::string describe(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_float: {
            const double d = v.get<double>();
            std::string text;
            write_float(text, d);
            return "floating point `" + text + "`";
        }
        case nlohmann::json::value_t::string: return "string " + quote_text(v.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "unit value";
    }
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
    return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names) {
    std::string out = "unknown variant `" + valid_utf8(found) + "`, expected ";
    if (names.size() == 2) {
        out += "`" + std::string(*names.begin()) + "` or `" + std::string(*(names.begin() + 1)) + "`";
        return out;
    }
    if (names.size() > 2) out += "one of ";
    bool first = true;
    for (const auto name : names) {
        if (!first) out += ", ";
        out += "`" + std::string(name) + "`";
        first = false;
    }
    return out;
}

std::expected<bool, std::string> read_bool(const nlohmann::json& v) {
    if (!v.is_boolean()) return std::unexpected(invalid_type(v, expect_bool));
    return v.get<bool>();
}

std::expected<double, std::string> read_f64(const nlohmann::json& v) {
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_float()) return v.get<double>();
    return std::unexpected(invalid_type(v, expect_f64));
}

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& v) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > 0xFFFF'FFFFu) return std::unexpected(invalid_value(v, expect_u32));
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) {  // signed: values built in code may be positive
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > 0xFFFF'FFFF) return std::unexpected(invalid_value(v, expect_u32));
        return static_cast<std::uint32_t>(n);
    }
    return std::unexpected(invalid_type(v, expect_u32));
}

std::expected<std::string, std::string> read_string(const nlohmann::json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, expect_string));
    return v.get<std::string>();
}

std::expected<UtcTime, std::string> read_datetime(const nlohmann::json& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, expect_datetime));
    if (auto t = parse_rfc3339(v.get_ref<const std::string&>())) return *t;
    return std::unexpected(invalid_value(v, expect_datetime));
}

}  // namespace tallymere::json_io
