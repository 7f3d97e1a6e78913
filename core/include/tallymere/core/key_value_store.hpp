#pragma once
// A key-value store kept in one JSON file: a JSON object of named values.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallymere {

class KeyValueStore {
public:
    // Far beyond any store this program writes (a few KiB): a larger file is
    // not read, so it can neither take the memory nor the time of a start.
    static constexpr std::size_t max_file_bytes = 1024 * 1024;

    // The process's one store for `file`, read from disk at its first opening
    // and kept for the rest of the run. A missing file is an empty store. A
    // file that does not hold a JSON object (or nests deeper than the JSON
    // reader allows, or is larger than max_file_bytes) is moved aside to
    // "<name>.corrupt-<UTC time>" and the store starts empty, so saving works
    // again. An error when the file is no regular file or cannot be read or
    // moved aside; the next opening tries again.
    // Temporary files of saves that were killed are removed here and at
    // every save.
    static std::expected<std::shared_ptr<KeyValueStore>, std::string> open(
        const std::filesystem::path& file);

    // A copy of the value under `key`, nothing when absent.
    std::optional<nlohmann::json> get(std::string_view key) const;
    // Later gets see the value at once; the file changes only at save().
    void set(std::string_view key, nlohmann::json value);
    // Writes the whole store to its file (replaced at once, never half-written).
    std::expected<void, std::string> save();
    // set() and save() as one step; when the save fails, `key` gets back the
    // value it had (or is absent again), so nothing of the change remains.
    std::expected<void, std::string> commit(std::string_view key, nlohmann::json value);

    const std::filesystem::path& file() const { return file_; }

    // Only open() makes stores, so there is one per file.
    class OpenToken {
        friend class KeyValueStore;
        explicit OpenToken() = default;
    };
    KeyValueStore(OpenToken, std::filesystem::path file, nlohmann::json values);
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

private:
    std::expected<void, std::string> save_locked();

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_;  // always an object
};

}  // namespace tallymere
