#pragma once
// HTTPS GET on libcurl: one client per request, certificates checked against
// the system store, the standard proxy variables honoured.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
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
    std::chrono::milliseconds timeout{30'000};  // from connecting until the body is read; zero: no limit
    std::string extra_ca_file;           // trusted beside the system store; test builds only
    // A body longer than this fails the request before anything reads it.
    std::size_t max_body_bytes = 1024 * 1024;
    // Zero: none. Otherwise a transfer that receives nothing for this long
    // (rounded up to whole seconds once connected) fails, whatever `timeout`.
    std::chrono::milliseconds stall_limit{0};
    // Reads the body of every 2xx status and keeps it byte for byte; without
    // it only status 200 has a body, as text.
    bool keep_success_body = false;
    // Refuses every scheme but https ("builder error").
    bool https_only = false;
    // Redirects followed, at most this many; zero: a redirect is the answer.
    // With https_only they may lead to https addresses only.
    int max_redirects = 0;
    // Called with the length of each piece of a kept body as it arrives.
    std::function<void(std::size_t)> on_body_piece;
};

struct HttpResponse {
    long status = 0;
    std::string reason;  // registered phrase, or "<unknown status code>"
    // Read for status 200 only, invalid UTF-8 replaced by U+FFFD; with
    // keep_success_body, for every 2xx status as it arrived.
    std::string body;
};

// The error text when the request fails: "builder error" (refused before
// anything was sent), "error sending request for url (URL)" (no status
// arrived, the time and stall limits included), "error reading response
// body" (the body broke off or stalled) or "response body larger than N
// bytes" (past max_body_bytes).
using HttpResult = std::expected<HttpResponse, std::string>;

HttpResult http_get(const HttpRequest& request);

// All requests at the same time on the calling thread; results in request order.
std::vector<HttpResult> http_get_all(const std::vector<HttpRequest>& requests);

// The registered reason phrase of a status code, or "<unknown status code>".
std::string reason_phrase(long status);

}  // namespace tallymere
