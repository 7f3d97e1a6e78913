#include "tallymere/core/key_value_store.hpp"

#include "tallymere/platform/platform.hpp"

namespace tallymere {

KeyValueStore::KeyValueStore(OpenToken, std::filesystem::path file, nlohmann::json values)
    : file_(std::move(file)), values_(std::move(values)) {}

std::optional<nlohmann::json> KeyValueStore::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return *found;
}

void KeyValueStore::set(std::string_view key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    values_[std::string(key)] = std::move(value);
}

std::expected<void, std::string> KeyValueStore::save() {
    // Held while writing, so an older snapshot never lands after a newer one.
    std::lock_guard lock(mutex_);
    // Invalid UTF-8 in a text is replaced rather than making the save throw.
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    text += '\n';
    if (!platform::write_file_atomically(file_, text)) {
        return std::unexpected("cannot write " + file_.string());
    }
    return {};
}

}  // namespace tallymere
