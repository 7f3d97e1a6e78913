#include <curl/curl.h>

#include <memory>

#include "http/curl_transfer.hpp"
#include "tallymere/core/http.hpp"
#include "tallymere/core/process_libraries.hpp"

namespace tallymere {

std::vector<HttpResult> http_get_all(const std::vector<HttpRequest>& requests) {
    std::vector<HttpResult> results(requests.size(), std::unexpected(std::string("builder error")));
    std::vector<std::unique_ptr<CurlTransfer>> transfers(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto built = CurlTransfer::build(requests[i]);
        if (built) {
            transfers[i] = std::move(*built);
        } else {
            results[i] = std::unexpected(built.error());
        }
    }

    // Every request was refused, also when libcurl is not set up (a multi
    // handle would set it up here, on this thread).
    if (!process_libraries_initialised()) return results;
    CURLM* multi = curl_multi_init();
    if (!multi) return results;  // each stays "builder error"
    for (const auto& t : transfers) {
        if (t) curl_multi_add_handle(multi, t->handle());
    }

    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    }

    std::vector<bool> done(transfers.size(), false);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            if (transfers[i] && transfers[i]->handle() == msg->easy_handle) {
                results[i] = transfers[i]->finish(msg->data.result);
                done[i] = true;
            }
        }
    }
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        if (!transfers[i]) continue;
        // Only when the multi handle itself failed.
        if (!done[i]) results[i] = transfers[i]->finish(CURLE_SEND_ERROR);
        curl_multi_remove_handle(multi, transfers[i]->handle());
    }
    curl_multi_cleanup(multi);
    return results;
}

HttpResult http_get(const HttpRequest& request) {
    return std::move(http_get_all({request}).front());
}

}  // namespace tallymere
