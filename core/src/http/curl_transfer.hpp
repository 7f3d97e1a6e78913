#pragma once
// One GET request on a libcurl easy handle: built, driven by a multi handle,
// then turned into a result.
#include <curl/curl.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tallymere/core/http.hpp"

namespace tallymere {

class CurlTransfer {
public:
    // Refuses the request ("builder error") before anything can be sent.
    static std::expected<std::unique_ptr<CurlTransfer>, std::string> build(const HttpRequest& request);

    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return easy_; }

    // The result once libcurl reports the transfer done with `code`.
    HttpResult finish(CURLcode code);

private:
    CurlTransfer() = default;
    static size_t on_header(char* data, size_t size, size_t count, void* self);
    static size_t on_body(char* data, size_t size, size_t count, void* self);

    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string url_;
    std::string body_;
    std::size_t max_body_bytes_ = 0;
    bool too_large_ = false;       // the body passed max_body_bytes_
    bool keep_success_body_ = false;
    bool follows_redirects_ = false;
    bool block_has_location_ = false;  // the header block being read has a Location
    std::function<void(std::size_t)> on_body_piece_;
    long status_ = 0;
    bool status_arrived_ = false;  // a final (non-1xx) header block has ended
    bool stopped_ = false;         // we ended the transfer: the body is not wanted
};

}  // namespace tallymere
