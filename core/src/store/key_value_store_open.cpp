#include <chrono>
#include <cstdio>
#include <map>
#include <system_error>

#include "store/store_file_text.hpp"
#include "tallymere/core/key_value_store.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere {

namespace {

std::mutex registry_mutex;
// Kept for the whole run: a value set but not saved stays visible.
std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> registry;

std::filesystem::path registry_key(const std::filesystem::path& file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(file, error);
    if (error) absolute = file;
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

// "20261216T081500Z"
std::string utc_stamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Keeps the unreadable file under a name of its own; never replaces an
// earlier one moved aside in the same second.
std::expected<void, std::string> move_aside(const std::filesystem::path& file) {
    const std::string base = file.filename().string() + ".corrupt-" + utc_stamp();
    for (int n = 0; n < 1000; ++n) {
        const auto target = file.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
        std::error_code error;
        if (std::filesystem::exists(target, error) || error) continue;
        std::filesystem::rename(file, target, error);
        if (error) return std::unexpected("cannot move " + file.string() + " aside: " + error.message());
        return {};
    }
    return std::unexpected("cannot move " + file.string() + " aside: no free name");
}

std::expected<nlohmann::json, std::string> read_values(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file, KeyValueStore::max_file_bytes);
    if (!text) {
        switch (text.error()) {
            case platform::ReadFailure::Missing: return nlohmann::json::object();
            case platform::ReadFailure::NotAFile: return std::unexpected("cannot read " + file.string() + ": not a file");
            case platform::ReadFailure::Unreadable: return std::unexpected("cannot read " + file.string());
            case platform::ReadFailure::TooLarge: break;  // unread, and kept aside like any broken file
        }
    } else if (auto values = store_values_from_text(*text)) {
        return std::move(*values);
    }
    if (auto moved = move_aside(file); !moved) return std::unexpected(moved.error());
    return nlohmann::json::object();
}

}  // namespace

std::expected<std::shared_ptr<KeyValueStore>, std::string> KeyValueStore::open(
    const std::filesystem::path& file) {
    if (file.empty() || !file.has_filename()) return std::unexpected("no store file");
    const auto key = registry_key(file);
    std::lock_guard lock(registry_mutex);
    if (const auto found = registry.find(key); found != registry.end()) return found->second;
    // No store of this run writes the file yet.
    platform::remove_stale_temporaries(key);
    auto values = read_values(key);
    if (!values) return std::unexpected(values.error());
    auto store = std::make_shared<KeyValueStore>(OpenToken{}, key, std::move(*values));
    registry.emplace(key, store);
    return store;
}

}  // namespace tallymere
