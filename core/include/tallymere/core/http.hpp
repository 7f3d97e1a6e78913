#pragma once
// HTTPS GET on libcurl: one client per request, certificates checked against
// the system store, the standard proxy variables honoured.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

namespace tallymere {

struct HttpHeader {
    std::string name;
    std::string value;  // may be empty: the header is still sent
};

struct HttpRequest {
    std::string url;
    std::vector<HttpHeader> headers;     // sent in this order
    std::chrono::milliseconds timeout{30'000};  // from connecting until the body is read
    std::string extra_ca_file;           // trusted beside the system store; test builds only
    // A body longer than this fails the request before anything reads it.
    std::size_t max_body_bytes = 1024 * 1024;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // registered phrase, or "<unknown status code>"
    std::string body;    // read for status 200 only, invalid UTF-8 replaced by U+FFFD
};

// The error text when the request fails: "builder error" (refused before
// anything was sent), "error sending request for url (URL)" (no status
// arrived, the time limit included), "error reading response body" or
// "response body larger than N bytes" (past max_body_bytes).
using HttpResult = std::expected<HttpResponse, std::string>;

HttpResult http_get(const HttpRequest& request);

// All requests at the same time on the calling thread; results in request order.
std::vector<HttpResult> http_get_all(const std::vector<HttpRequest>& requests);

// The registered reason phrase of a status code, or "<unknown status code>".
std::string reason_phrase(long status);

}  // namespace tallymere
