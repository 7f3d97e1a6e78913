#include "tallymere/core/key_value_store.hpp"

#include "store/store_file_text.hpp"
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
    return save_locked();
}

std::expected<void, std::string> KeyValueStore::commit(std::string_view key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    const std::string name(key);
    std::optional<nlohmann::json> before;
    if (const auto found = values_.find(name); found != values_.end()) before = std::move(*found);
    values_[name] = std::move(value);
    auto saved = save_locked();
    if (!saved) {
        if (before) {
            values_[name] = std::move(*before);
        } else {
            values_.erase(name);
        }
    }
    return saved;
}

std::expected<void, std::string> KeyValueStore::save_locked() {
    // No save of ours runs meanwhile: we hold the lock, and another process's
    // temporary file is still locked by its writer.
    platform::remove_stale_temporaries(file_);
    const auto text = store_text(values_);
    if (!text) return std::unexpected("cannot write " + file_.string() + ": " + text.error());
    // The store's own words: the path it could not write, whatever failed on the way.
    if (!platform::write_file_atomically(file_, *text)) return std::unexpected("cannot write " + file_.string());
    return {};
}

}  // namespace tallymere
