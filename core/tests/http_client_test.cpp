/*
 * Exercises http_get and http_get_all against local TLS servers whose certificates come from the
 * test CA. Each test starts from the fixture's request helper, which sets an HTTPS URL, one
 * Authorization header, a time limit and the test CA file. It then checks the returned value or
 * compares the error string word for word. SetUp clears proxy variables, so only the proxy test
 * routes through one. The tests cover status reasons, body decoding, the body cap, send and body
 * errors, redirects, header checks and order, proxies and concurrent fetching, and end by testing
 * utf8_lossy and is_valid_utf8 directly.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "http/utf8.hpp"
#include "support/fake_vendor.hpp"
#include "support/raw_https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/tcp_helpers.hpp"
#include "support/test_pki.hpp"
#include "tallymere/core/http.hpp"

namespace tallymere {
namespace {

using namespace std::chrono_literals;
using test::FakeVendor;

class HttpClientTest : public ::testing::Test {
protected:
    // Proxy variables from the caller's environment would send every request through an unknown
    // proxy. Clearing them makes each request go straight to the local server unless a test sets
    // one through env_.
    void SetUp() override { env_.clear_proxies(); }

    // This is the request every test starts from. The default 5000 ms limit is generous for a
    // local answer, and tests that expect a hang pass a smaller one. The test CA file is what lets
    // the local certificates verify, as TestCaIsTrustedOnlyWhenHandedToTheClient shows.
    HttpRequest request(const std::string& host, const std::string& path,
                        std::chrono::milliseconds timeout = 5000ms) const {
        HttpRequest r;
        r.url = "https://" + host + path;
        r.headers = {{"Authorization", "Bearer secret"}};
        r.timeout = timeout;
        r.extra_ca_file = test::test_pki().ca_cert.string();
        return r;
    }
    std::string send_error(const std::string& host, const std::string& path) const {
        return "error sending request for url (https://" + host + path + ")";
    }

    // Environment changes made during a test go through this member.
    test::ScopedEnv env_;
};

// Every status is served the same JSON body, yet only 200 hands it back. Other statuses still come
// back as values with an empty body, so callers see the status rather than an error. 599 has no
// standard reason and gets the placeholder text.
TEST_F(HttpClientTest, StatusCodesCarryTheirReasonAndOnly200ItsBody) {
    struct Case {
        int status;
        const char* reason;
    };
    const Case cases[] = {{200, "OK"},
                          {201, "Created"},
                          {204, "No Content"},
                          {401, "Unauthorized"},
                          {402, "Payment Required"},
                          {403, "Forbidden"},
                          {404, "Not Found"},
                          {429, "Too Many Requests"},
                          {500, "Internal Server Error"},
                          {599, "<unknown status code>"}};
    FakeVendor vendor;
    // All routes are registered before any request, so one server serves the whole table.
    for (const auto& c : cases) vendor.answer("/s/" + std::to_string(c.status), c.status, "{\"x\":1}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto result = http_get(request(vendor.host(), "/s/" + std::to_string(c.status)));
        // A value here means the exchange completed; a non-2xx status is still a value, not an
        // error.
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->reason, c.reason);
        EXPECT_EQ(result->body, c.status == 200 ? "{\"x\":1}" : "");
    }
}

// Body bytes are turned into UTF-8 text. The lone 0xE9 in the /latin1 body is not valid UTF-8 and
// becomes the three bytes EF BF BD. An empty body stays empty rather than failing.
TEST_F(HttpClientTest, BodyIsTextWithInvalidBytesReplaced) {
    FakeVendor vendor;
    vendor.answer("/empty", 200, "");
    vendor.answer("/latin1", 200, "caf\xE9 ok");
    const auto empty = http_get(request(vendor.host(), "/empty"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->body, "");
    const auto latin1 = http_get(request(vendor.host(), "/latin1"));
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ(latin1->body, "caf\xEF\xBF\xBD ok");
}

TEST_F(HttpClientTest, NonOkStatusDoesNotWaitForItsBody) {
    // A 429 whose body never ends is still a 429, not a time-out.
    FakeVendor vendor;
    // The provider promises 1000 bytes, writes one, then stays in hold. If the client read the
    // body of a non-200 answer, it would reach the 3000 ms limit instead of returning 429.
    vendor.server().Get("/limited", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 429;
        res.set_content_provider(1000, "application/json", [&](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{", 1);
            vendor.hold();
            return false;
        });
    });
    const auto result = http_get(request(vendor.host(), "/limited", 3000ms));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 429);
}

// Four ways of failing before any status line arrives all produce the same send-error wording.
// Callers therefore cannot tell a time-out from a refusal or an unverified certificate.
TEST_F(HttpClientTest, FailuresBeforeTheStatusAreSendErrors) {
    FakeVendor held;
    held.server().Get("/hold", [&](const httplib::Request&, httplib::Response&) { held.hold(); });
    // Going by its case label, this server's certificate is self-signed and not issued by the test
    // CA.
    FakeVendor untrusted(false);
    untrusted.answer("/usage", 200, "{}");
    // Going by the case labels, silent never completes a TLS handshake and refused_port gives a
    // port whose connection is refused.
    test::SilentListener silent;
    const std::string refused = "127.0.0.1:" + std::to_string(test::refused_port());

    // Refusals get a generous limit: they must fail on their own, not by running out of time.
    struct Case {
        const char* what;
        std::string host;
        std::string path;
        std::chrono::milliseconds limit;
    };
    // The two hangs get 400 ms so the test ends quickly. The two refusals get 20 s, so the
    // elapsed-time check below proves they failed without waiting out their limit.
    const Case cases[] = {{"answer never comes", held.host(), "/hold", 400ms},
                          {"no TLS handshake", silent.host(), "/usage", 400ms},
                          {"connection refused", refused, "/usage", 20s},
                          {"self-signed certificate", untrusted.host(), "/usage", 20s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = std::chrono::steady_clock::now();
        const auto result = http_get(request(c.host, c.path, c.limit));
        // The 10 s bound sits between 400 ms and 20 s: hangs must end near their limit, and
        // refusals must end long before theirs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), send_error(c.host, c.path));
    }
}

// Without extra_ca_file, the local certificate does not verify and the request fails at send. A
// named CA file that does not exist fails earlier, while the client is being built.
TEST_F(HttpClientTest, TestCaIsTrustedOnlyWhenHandedToTheClient) {
    FakeVendor vendor;
    vendor.answer("/usage", 200, "{}");
    auto r = request(vendor.host(), "/usage");
    r.extra_ca_file.clear();
    const auto result = http_get(r);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), send_error(vendor.host(), "/usage"));

    // The path sits in the test PKI folder but names no file, so loading the CA fails.
    r.extra_ca_file = (test::test_pki().folder / "no-such-ca.pem").string();
    EXPECT_EQ(http_get(r).error(), "builder error");
}

// Once a 200 status and its headers have arrived, any later failure is a body error. /cut declares
// 100 bytes, sends 7 and closes. /slow sends 1 byte and then stays in hold past the 500 ms limit.
TEST_F(HttpClientTest, FailuresWhileReadingTheBodyAreBodyErrors) {
    FakeVendor vendor;
    vendor.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{\"five_", 7);
            return false;  // hang up with 93 bytes owed
        });
    });
    vendor.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/json", [&](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{", 1);
            vendor.hold();
            return false;
        });
    });
    for (const char* path : {"/cut", "/slow"}) {
        SCOPED_TRACE(path);
        const auto result = http_get(request(vendor.host(), path, 500ms));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "error reading response body");
    }
}

// The default cap is 1 MiB (1048576 bytes). A body of exactly that size is kept, one byte more is
// refused, and the refusal names the cap.
TEST_F(HttpClientTest, BodyPastTheCapFailsAndIsNotReadOn) {
    constexpr std::size_t cap = 1024 * 1024;
    // This guards the constant the rest of the test assumes, so a changed default fails here
    // rather than in the size cases.
    ASSERT_EQ(HttpRequest{}.max_body_bytes, cap);
    FakeVendor vendor;
    vendor.answer("/under", 200, std::string(cap - 1, 'a'));
    vendor.answer("/at", 200, std::string(cap, 'b'));
    vendor.answer("/over", 200, std::string(cap + 1, 'c'));
    vendor.answer("/double", 200, std::string(2 * cap, 'd'));
    // Chunked without end: only the cap can stop it before the time limit.
    vendor.server().Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            // Each call writes 64 KiB and returns true, so the stream never ends by itself.
            // Sixteen chunks fill the cap exactly (16 × 65536 = 1048576), and the seventeenth goes
            // over.
            static const std::string chunk(64 * 1024, '[');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    struct Case {
        const char* path;
        std::size_t kept;  // 0: refused
    };
    const Case cases[] = {{"/under", cap - 1}, {"/at", cap}, {"/over", 0}, {"/double", 0}, {"/endless", 0}};
    const std::string too_large = "response body larger than 1048576 bytes";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto result = http_get(request(vendor.host(), c.path, 20s));
        if (c.kept == 0) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), too_large);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(result->body.size(), c.kept);
        }
    }
    // Each request of a joint fetch has its own cap.
    auto small = request(vendor.host(), "/under", 20s);
    // A cap of 10 on one request must not touch the other's default. /under, at 1048575 bytes, is
    // far over 10, while /at with exactly 1048576 bytes passes its own 1 MiB cap.
    small.max_body_bytes = 10;
    // Results come back in request order, one per request, each with its own value or error.
    const auto both = http_get_all({small, request(vendor.host(), "/at", 20s)});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].error(), "response body larger than 10 bytes");
    ASSERT_TRUE(both[1].has_value());
    EXPECT_EQ(both[1]->body.size(), cap);
}

// The 302 is returned as the result itself. The client never contacts the Location host, so the
// Authorization header never reaches it.
TEST_F(HttpClientTest, RedirectIsNotFollowed) {
    FakeVendor elsewhere;
    elsewhere.answer("/usage", 200, "{}");
    FakeVendor vendor;
    vendor.server().Get("/usage", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://" + elsewhere.host() + "/usage", 302);
    });
    const auto result = http_get(request(vendor.host(), "/usage"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->status, 302);
    EXPECT_EQ(result->reason, "Found");
    EXPECT_EQ(elsewhere.requests(), 0) << "the token went to another host";
}

// Values holding CR, LF, 0x01 or 0x7F fail while the request is being built, before any connection
// is made. A CR LF would otherwise end the header line and start a new header.
TEST_F(HttpClientTest, HeaderWithControlCharacterIsRefusedBeforeSending) {
    FakeVendor vendor;
    vendor.answer("/usage", 200, "{}");
    for (const char* value : {"Bearer abc\r\nX-Injected: 1", "Bearer abc\n", "a\x01z", "a\x7fz"}) {
        auto r = request(vendor.host(), "/usage");
        r.headers = {{"Authorization", value}};
        const auto result = http_get(r);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "builder error");
    }
    // requests() staying at 0 shows that none of the four values reached the server.
    EXPECT_EQ(vendor.requests(), 0);
}

TEST_F(HttpClientTest, HeadersGoOutInOrderAndEmptyValuesAreSent) {
    // RawHttpsServer keeps the raw request head, so the checks below see the exact bytes sent.
    test::RawHttpsServer server("{}");
    auto r = request(server.host(), "/backend-api/wham/usage");
    // An empty value must still go out as a bare "name:" line, not be dropped.
    r.headers = {{"Authorization", "Bearer t"}, {"chatgpt-account-id", ""}, {"User-Agent", "codex-cli"}};
    const auto result = http_get(r);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto head = server.request_head();
    ASSERT_TRUE(head);
    // rfind at position 0 tests that the head starts with this request line.
    EXPECT_EQ(head->rfind("GET /backend-api/wham/usage HTTP/1.1\r\n", 0), 0u) << *head;
    const auto auth = head->find("\r\nAuthorization: Bearer t\r\n");
    const auto account = head->find("\r\nchatgpt-account-id:\r\n");
    const auto agent = head->find("\r\nUser-Agent: codex-cli\r\n");
    ASSERT_NE(auth, std::string::npos) << *head;
    ASSERT_NE(account, std::string::npos) << *head;
    ASSERT_NE(agent, std::string::npos) << *head;
    EXPECT_LT(auth, account);
    EXPECT_LT(account, agent);
    EXPECT_NE(head->find("\r\nAccept: */*\r\n"), std::string::npos);
}

// With https_proxy set, the request goes through the proxy, which records each target host and
// request head it receives. The token does not appear in what the proxy records.
TEST_F(HttpClientTest, HttpsProxyVariableIsHonoured) {
    FakeVendor vendor;
    vendor.answer("/usage", 200, "{\"via\":\"proxy\"}");
    test::ConnectProxy proxy;
    env_.set("https_proxy", proxy.url());
    const auto result = http_get(request(vendor.host(), "/usage"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->body, "{\"via\":\"proxy\"}");
    // One target is recorded, the vendor's host, for the single request.
    EXPECT_EQ(proxy.targets(), std::vector<std::string>{vendor.host()});
    // The proxy learns the host, never the token: that goes inside the tunnel.
    const auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].find("secret"), std::string::npos) << heads[0];
    std::string lower = heads[0];
    // Lowercasing catches the header name in any letter case.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("authorization"), std::string::npos) << heads[0];
}

TEST_F(HttpClientTest, RequestsRunTogether) {
    // Each answer waits until both requests are in: one after the other,
    // the first would give up and answer 500.
    FakeVendor vendor;
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    const auto rendezvous = [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        ++arrived;
        cv.notify_all();
        // Each handler waits up to 3 s for the other. Run one after the other, the first handler
        // would time out and answer 500, well inside the 5000 ms request limit.
        const bool together = cv.wait_for(lock, 3s, [&] { return arrived == 2; });
        res.status = together ? 200 : 500;
        // Echoing the path lets each result be matched to its request, which also checks result
        // order.
        res.set_content(req.path, "text/plain");
    };
    vendor.server().Get("/a", rendezvous);
    vendor.server().Get("/b", rendezvous);
    const auto results = http_get_all({request(vendor.host(), "/a"), request(vendor.host(), "/b")});
    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0] && results[1]);
    EXPECT_EQ(results[0]->status, 200);
    EXPECT_EQ(results[0]->body, "/a");
    EXPECT_EQ(results[1]->status, 200);
    EXPECT_EQ(results[1]->body, "/b");
}

// utf8_lossy emits one replacement per maximal invalid subpart. A truncated sequence that began
// validly counts once, so E2 82 before z gives one replacement. A byte that cannot start or
// continue a sequence at its position counts alone, so C0 AF gives two.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},                  // complete three-byte sequence
        {"a\xE2\x82z", "a" + r + "z"},                     // truncated sequence: one replacement
        {"\xC0\xAF", r + r},                               // overlong lead byte
        {"\xED\xA0\x80", r + r + r},                       // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},               // above U+10FFFF
        {"\xF0\x9F\x98", r},                               // cut at the end
        {"\x80z", r + "z"},                                // lone continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        // Input counts as valid exactly when utf8_lossy leaves it unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

}  // namespace
}  // namespace tallymere
