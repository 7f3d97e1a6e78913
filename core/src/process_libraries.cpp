#include "tallymere/core/process_libraries.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <atomic>
#include <mutex>

namespace tallymere {

namespace {

std::atomic<bool> initialised{false};

}  // namespace

std::expected<void, std::string> initialise_process_libraries() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (initialised.load()) return {};
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return std::unexpected(std::string("cannot set up libcurl"));
    if (sodium_init() < 0) {
        curl_global_cleanup();
        return std::unexpected(std::string("cannot set up libsodium"));
    }
    initialised.store(true);
    return {};
}

bool process_libraries_initialised() { return initialised.load(); }

}  // namespace tallymere
