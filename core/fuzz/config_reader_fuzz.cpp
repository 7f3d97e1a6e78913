// Any stored text must give a normalised record, and the record must survive
// its own JSON forms unchanged. The same text as a whole store file must be
// refused or read back unchanged from what the store writes of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/store_file_text.hpp"
#include "tallymere/core/config_json.hpp"

namespace {

bool normalised(const tallymere::AppConfig& c) {
    const auto i = c.interval_minutes;
    return (i == 3 || i == 5 || i == 10 || i == 15) && c.notify_threshold >= 1 && c.notify_threshold <= 100 &&
           (c.language == "ja" || c.language == "en" || c.language == "auto") &&
           (c.layout == "vertical" || c.layout == "horizontal") && c.presets.size() == 3 &&
           c.active_preset < 3 && c.presets[c.active_preset].enabled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tallymere::AppConfig config = tallymere::parse_config(text);
    if (!normalised(config)) __builtin_trap();
    if (tallymere::deserialize_app_config(tallymere::app_config_to_json(config)) != config) __builtin_trap();
    if (tallymere::app_config_from_value(tallymere::app_config_to_value(config)) != config) __builtin_trap();
    if (const auto read = tallymere::deserialize_app_config(text)) {
        if (!tallymere::store_text({{"config", tallymere::app_config_to_value(*read)}})) __builtin_trap();
    }
    if (const auto values = tallymere::store_values_from_text(text)) {
        const auto written = tallymere::store_text(*values);
        if (!written) __builtin_trap();
        const auto reread = tallymere::store_values_from_text(*written);
        if (!reread || *reread != *values) __builtin_trap();
    }
    return 0;
}
