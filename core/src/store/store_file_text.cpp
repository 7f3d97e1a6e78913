#include "store/store_file_text.hpp"

#include "tallymere/core/json_reader.hpp"
#include "tallymere/core/json_writer.hpp"

namespace tallymere {

std::expected<nlohmann::json, std::string> store_values_from_text(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.starts_with(bom)) text.remove_prefix(bom.size());
    auto values = json_io::parse_json(text);
    if (!values) return std::unexpected(values.error());
    if (!values->is_object()) return std::unexpected(std::string("not a JSON object"));
    return values;
}

std::expected<std::string, std::string> store_text(const nlohmann::json& values) {
    if (values.empty()) return "{}\n";
    std::string out = "{";
    bool first = true;
    for (auto member = values.cbegin(); member != values.cend(); ++member) {
        out.append(first ? "\n  " : ",\n  ");
        first = false;
        json_io::write_string(out, member.key());
        out.append(": ");
        // The file's own object is one level more.
        if (json_io::write_value(out, *member) + 1 > static_cast<std::size_t>(json_io::max_nesting)) {
            return std::unexpected("the value of " + member.key() + " nests deeper than " +
                                   std::to_string(json_io::max_nesting) + " levels");
        }
    }
    out.append("\n}\n");
    return out;
}

}  // namespace tallymere
