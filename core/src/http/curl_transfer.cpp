#include "http/curl_transfer.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "http/utf8.hpp"
#include "tallymere/core/process_libraries.hpp"

namespace tallymere {

namespace {

constexpr const char* kBuilderError = "builder error";

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool valid_header(const HttpHeader& header) {
    if (header.name.empty()) return false;
    for (unsigned char c : header.name) {
        if (!is_token_char(c)) return false;
    }
    // libcurl sends a value as it is: a line break would split the header.
    for (unsigned char c : header.value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

bool url_parses(const std::string& url, bool https_only) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    if (ok && https_only) {
        char* scheme = nullptr;
        ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::string_view(scheme) == "https";
        curl_free(scheme);
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

std::expected<std::unique_ptr<CurlTransfer>, std::string> CurlTransfer::build(const HttpRequest& request) {
    const auto refuse = std::unexpected(std::string(kBuilderError));
    // Without the set-up done in main, libcurl would do it here, on a worker
    // thread, beside threads that change the environment it reads.
    if (!process_libraries_initialised()) return refuse;
    for (const auto& header : request.headers) {
        if (!valid_header(header)) return refuse;
    }
    if (!url_parses(request.url, request.https_only)) return refuse;

    std::unique_ptr<CurlTransfer> t(new CurlTransfer());
    t->url_ = request.url;
    t->max_body_bytes_ = request.max_body_bytes;
    t->keep_success_body_ = request.keep_success_body;
    t->on_body_piece_ = request.on_body_piece;
    t->easy_ = curl_easy_init();
    if (!t->easy_) return refuse;
    CURL* e = t->easy_;

    for (const auto& header : request.headers) {
        // "Name;" is libcurl's form for a header with an empty value.
        const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        curl_slist* next = curl_slist_append(t->headers_, line.c_str());
        if (!next) return refuse;
        t->headers_ = next;
    }

    bool ok = true;
    const auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_URL, t->url_.c_str()));
    set(curl_easy_setopt(e, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers_));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count())));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    // The proxy's own answer to CONNECT is not the vendor's status.
    set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::on_header));
    set(curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get()));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::on_body));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get()));
    set(curl_easy_setopt(e, CURLOPT_PRIVATE, t.get()));
    if (request.https_only) {
        set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https"));
        set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    }
    if (request.max_redirects > 0) {
        set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L));
        set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects)));
        t->follows_redirects_ = true;
    }
    if (request.stall_limit.count() > 0) {
        // Below one byte a second for the whole span counts as stalled;
        // connecting (TLS included) gets the same span.
        const long seconds = static_cast<long>((request.stall_limit.count() + 999) / 1000);
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L));
        set(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, seconds));
        set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.stall_limit.count())));
    }
#ifdef _WIN32
    set(curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)));
#endif
    if (!ok) return refuse;

    if (!request.extra_ca_file.empty()) {
        // With OpenSSL the blob adds to the default bundle, which libcurl
        // still loads; copying the bundle in as well would parse it twice
        // on every request.
        auto extra = read_file(request.extra_ca_file);
        if (!extra) return refuse;
        curl_blob blob{extra->data(), extra->size(), CURL_BLOB_COPY};
        if (curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) return refuse;
    }
    return t;
}

CurlTransfer::~CurlTransfer() {
    if (easy_) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

size_t CurlTransfer::on_header(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") {
        constexpr std::string_view kLocation = "location:";
        if (line.size() > kLocation.size() &&
            std::equal(kLocation.begin(), kLocation.end(), line.begin(),
                       [](char a, char b) { return a == (b | 0x20); })) {
            t->block_has_location_ = true;
        }
        return length;
    }
    const bool has_location = std::exchange(t->block_has_location_, false);
    // The blank line ends a header block; 1xx blocks are interim.
    long status = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return length;
    // libcurl follows a redirect (or fails past the limit): not the answer yet.
    if (t->follows_redirects_ && has_location && status >= 300 && status < 400) return length;
    t->status_ = status;
    t->status_arrived_ = true;
    const bool wanted = status == 200 || (t->keep_success_body_ && status >= 200 && status < 300);
    if (!wanted) {
        t->stopped_ = true;
        return 0;  // ends the transfer without reading the body
    }
    // Room for the announced body at once, so that it is not copied as it
    // grows; a body announced past the cap fails before any of it is read.
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > t->max_body_bytes_) {
        t->too_large_ = true;
        return 0;
    }
    if (announced > 0) {
        try {
            t->body_.reserve(std::min(static_cast<std::size_t>(announced), t->max_body_bytes_));
        } catch (...) {
            // Grown piece by piece instead.
        }
    }
    return length;
}

size_t CurlTransfer::on_body(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const size_t length = size * count;
    if (!t->status_arrived_) return length;  // the body of a redirect that is followed
    if (length > t->max_body_bytes_ - t->body_.size()) {
        t->too_large_ = true;
        return 0;  // ends the transfer; nothing past the cap is kept
    }
    try {
        t->body_.append(data, length);
        if (t->on_body_piece_) t->on_body_piece_(length);
    } catch (...) {
        return 0;  // no exception may cross libcurl; ends as "error reading response body"
    }
    return length;
}

HttpResult CurlTransfer::finish(CURLcode code) {
    if (stopped_) return HttpResponse{status_, reason_phrase(status_), {}};
    if (too_large_) {
        return std::unexpected("response body larger than " + std::to_string(max_body_bytes_) + " bytes");
    }
    if (code == CURLE_OK) {
        long status = status_;
        if (!status_arrived_) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        if (keep_success_body_) return HttpResponse{status, reason_phrase(status), std::move(body_)};
        return HttpResponse{status, reason_phrase(status), utf8_lossy(body_)};
    }
    if (status_arrived_) return std::unexpected(std::string("error reading response body"));
    long redirects = 0;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
    if (redirects == 0 && (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL)) {
        return std::unexpected(std::string(kBuilderError));
    }
    return std::unexpected("error sending request for url (" + url_ + ")");
}

}  // namespace tallymere
