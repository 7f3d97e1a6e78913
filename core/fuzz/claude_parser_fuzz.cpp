// Any body must give a record or an error text, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tallymere/core/providers/claude_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto r = tallymere::parse_claude_usage(body, "pro", tallymere::UtcTime{1738314902, 0});
    if (r && r->status.kind != tallymere::ToolStatus::Kind::Ok) __builtin_trap();
    return 0;
}
