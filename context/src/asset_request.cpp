#include "tallymere/context/asset_request.hpp"


namespace tallymere::context {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// At s[i]: the length of a valid UTF-8 sequence (valid true), or of the
// maximal invalid subpart that one U+FFFD replaces (valid false).
struct Utf8Step {
    bool valid;
    std::size_t length;
};

Utf8Step utf8_step(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return {true, 1};
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    else return {false, 1};
    std::size_t k = 1;
    if (i + k < s.size() && b(i + k) >= lo && b(i + k) <= hi) {
        ++k;
        while (k < len && i + k < s.size() && b(i + k) >= 0x80 && b(i + k) <= 0xBF) ++k;
    }
    return {k == len, k};
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Step step = utf8_step(bytes, i);
        if (step.valid) out.append(bytes, i, step.length);
        else out += "\xEF\xBF\xBD";
        i += step.length;
    }
    return out;
}

std::string asset_key(std::string_view text) {
    std::string key;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view segment = text.substr(start, end - start);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html"},   {".css", "text/css"},         {".js", "text/javascript"},
        {".mjs", "text/javascript"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
        {".png", "image/png"},    {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
        {".txt", "text/plain"},
    };
    for (const auto& [ext, type] : kTypes)
        if (ends_with(key, ext)) return std::string(type);
    return "application/octet-stream";
}

std::expected<ServedAsset, std::string> serve_asset(const AssetProvider& provider, std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string text = percent_decode_lossy(path);
    if (text.empty()) text = "index.html";
    else if (text.front() == '/') text.erase(0, 1);

    const std::string tries[] = {asset_key(text), asset_key(text + ".html"), asset_key(text + "/index.html"),
                                 "/index.html"};
    for (const std::string& key : tries) {
        if (auto bytes = provider.get(key))
            return ServedAsset{key, std::move(*bytes), content_type_for(key)};
    }
    return std::unexpected("asset not found: " + text);
}

}  // namespace tallymere::context
