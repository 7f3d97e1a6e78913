#include <algorithm>
#include <charconv>
#include <vector>

#include "tallymere/core/json_writer.hpp"

namespace tallymere::json_io {

namespace {

using Json = nlohmann::json;

void write_signed(std::string& out, std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

struct Open {
    const Json* container;
    Json::const_iterator next;
    bool first = true;
};

// Writes a scalar, or opens a container and leaves its members to the caller.
void begin(std::string& out, const Json& value, std::vector<Open>& open) {
    switch (value.type()) {
        case Json::value_t::object:
            out.push_back('{');
            open.push_back({&value, value.cbegin()});
            break;
        case Json::value_t::array:
            out.push_back('[');
            open.push_back({&value, value.cbegin()});
            break;
        case Json::value_t::string: write_string(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: write_bool(out, value.get<bool>()); break;
        case Json::value_t::number_integer: write_signed(out, value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: write_unsigned(out, value.get<std::uint64_t>()); break;
        case Json::value_t::number_float: write_float(out, value.get<double>()); break;
        default: out.append("null"); break;  // null, and kinds no JSON text holds
    }
}

}  // namespace

std::size_t write_value(std::string& out, const Json& value) {
    std::vector<Open> open;
    begin(out, value, open);
    std::size_t deepest = open.size();
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out.push_back(top.container->is_object() ? '}' : ']');
            open.pop_back();
            continue;
        }
        if (!top.first) out.push_back(',');
        top.first = false;
        const auto member = top.next++;
        if (top.container->is_object()) {
            write_string(out, member.key());
            out.push_back(':');
        }
        begin(out, *member, open);  // may grow `open`: `top` is not used after this
        deepest = std::max(deepest, open.size());
    }
    return deepest;
}

}  // namespace tallymere::json_io
