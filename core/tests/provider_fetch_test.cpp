/*
 * Drives fetch_claude, fetch_codex and fetch_all end to end. SetUp points HOME at a temporary
 * profile, the sign_in helpers write the credential files there, and endpoints aims both fetchers
 * at local TLS servers trusted through the test CA. The tests cover mapping HTTP outcomes to
 * ToolStatus, the fixed shape of a failed record, the headers sent, skipping disabled or
 * signed-out providers, the body cap, redirects, proxies, the built-in 30 s limit, and asking both
 * vendors concurrently.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "support/fake_vendor.hpp"
#include "support/raw_https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/tcp_helpers.hpp"
#include "tallymere/testing/temporary_folder.hpp"
#include "support/test_pki.hpp"
#include "tallymere/core/fetch.hpp"

namespace tallymere {
namespace {

using namespace std::chrono_literals;
using test::FakeVendor;

// These are the paths the fake servers route, one per fetcher.
constexpr const char* kClaudePath = "/api/oauth/usage";
constexpr const char* kCodexPath = "/backend-api/wham/usage";

// Answers as the vendors do, extra keys included.
constexpr const char* kClaudeBody =
    R"({"five_hour":{"utilization":37.0,"resets_at":"2026-03-10T14:59:59.512301+00:00"},)"
    R"("seven_day":{"utilization":12.5,"resets_at":"2026-03-14T09:00:00.000000+00:00"},)"
    R"("seven_day_sonnet":null,"seven_day_opus":null,"extra_usage":{"is_enabled":false}})";
constexpr const char* kCodexBody =
    R"({"plan_type":"plus","rate_limit":{"allowed":true,"limit_reached":false,)"
    R"("primary_window":{"used_percent":21,"limit_window_seconds":18000,"reset_after_seconds":3600,"reset_at":1773154799},)"
    R"("secondary_window":{"used_percent":64,"limit_window_seconds":604800,"reset_after_seconds":86400,"reset_at":1773478800}},)"
    R"("credits":{"has_credits":false,"unlimited":false,"balance":"0"}})";

// Tells whether any file in a folder was opened while it watched.
class OpenWatch {
public:
    // inotify with IN_OPEN queues an event for any open of a file inside the folder. Nonblocking
    // means opened() returns at once when nothing happened.
    explicit OpenWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // If init fails, fd_ is negative and no watch is added, so opened() reports false.
        if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch() { ::close(fd_); }
    // Any event queued since construction makes read return a positive count. With none, the
    // nonblocking read fails and this returns false. The buffer is aligned for inotify_event
    // records.
    bool opened() const {
        alignas(inotify_event) char buffer[4096];
        return ::read(fd_, buffer, sizeof buffer) > 0;
    }

private:
    int fd_;
};

class ProviderFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.clear_proxies();
        // Credentials written by the sign_in helpers land under this HOME, so each test starts
        // with its own empty profile.
        env_.set("HOME", profile_.path().string());
    }

    // subscription is spliced in as raw JSON, hence the quoted default; token is placed inside a
    // JSON string, so backslash escapes in it are decoded when read.
    void sign_in_claude(const std::string& token = "claude-secret", const char* subscription = "\"max\"") {
        profile_.write(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":")" + token +
                                                        R"(","subscriptionType":)" + subscription + "}}");
    }
    // account is written as given, an empty string included.
    void sign_in_codex(const std::string& token = "codex-secret", const std::string& account = "acc-7") {
        profile_.write(".codex/auth.json",
                       R"({"tokens":{"access_token":")" + token + R"(","account_id":")" + account + R"("}})");
    }

    // Bundles both hosts, the test CA file and the time limit into the Endpoints the fetchers
    // take.
    Endpoints endpoints(const std::string& claude_host, const std::string& codex_host,
                        std::chrono::milliseconds timeout = 5000ms) const {
        return Endpoints{claude_host, codex_host, test::test_pki().ca_cert.string(), timeout};
    }

    // Every failed record, whatever the cause, has both windows present at 0 % usage, resetting at
    // fetched_at. The windows last 18000 s (five hours) and 604800 s (seven days), and no limit,
    // stale or partial flag is set. fetched_at must fall between the times taken around the fetch.
    static void expect_failed_shape(const ToolUsage& u, ToolKind tool, const std::string& plan, UtcTime before,
                                    UtcTime after) {
        EXPECT_EQ(u.tool, tool);
        EXPECT_EQ(u.plan, plan);
        EXPECT_GE(u.fetched_at, before);
        EXPECT_LE(u.fetched_at, after);
        EXPECT_EQ(u.five_hour, (UsageWindow{0.0, u.fetched_at, 18000}));
        EXPECT_EQ(u.weekly, (UsageWindow{0.0, u.fetched_at, 604800}));
        EXPECT_FALSE(u.limit_reached || u.stale || u.partial);
        EXPECT_TRUE(u.has_five_hour && u.has_weekly);
    }

    test::ScopedEnv env_;
    test::TemporaryFolder profile_;
};

// 401 and 403 both mean an expired sign-in, and 429 is rate limiting. Any other non-200, including
// a 201 with a valid body, is a fetch error naming status and reason. A 200 with an empty body
// fails in parsing and carries the JSON reader's message.
TEST_F(ProviderFetchTest, StatusesMapToRecords) {
    struct Case {
        int status;
        const char* body;
        ToolStatus expected;
    };
    const Case cases[] = {
        {401, "{}", ToolStatus::auth_expired()},
        {403, "{}", ToolStatus::auth_expired()},
        {429, R"({"error":{"type":"rate_limit_error","message":"Rate limited"}})", ToolStatus::rate_limited()},
        {402, "{}", ToolStatus::fetch_error("HTTP 402 Payment Required")},
        {404, "{}", ToolStatus::fetch_error("HTTP 404 Not Found")},
        {201, kClaudeBody, ToolStatus::fetch_error("HTTP 201 Created")},
        {204, "", ToolStatus::fetch_error("HTTP 204 No Content")},
        {500, "{}", ToolStatus::fetch_error("HTTP 500 Internal Server Error")},
        {599, "{}", ToolStatus::fetch_error("HTTP 599 <unknown status code>")},
        {200, "", ToolStatus::fetch_error("EOF while parsing a value at line 1 column 0")},
    };
    sign_in_claude();
    sign_in_codex();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Fresh servers per case, so routes from earlier statuses cannot answer.
        FakeVendor claude, codex;
        claude.answer(kClaudePath, c.status, c.body);
        codex.answer(kCodexPath, c.status, c.body);
        const auto ep = endpoints(claude.host(), codex.host());
        const auto before = utc_now();
        const auto claude_usage = fetch_claude("2.1.197", ep);
        const auto codex_usage = fetch_codex(false, ep);
        const auto after = utc_now();
        EXPECT_EQ(claude_usage.status, c.expected);
        EXPECT_EQ(codex_usage.status, c.expected);
        expect_failed_shape(claude_usage, ToolKind::Claude, "max", before, after);
        // On failure, fetch_codex's record has plan "unknown", while fetch_claude's keeps "max"
        // from the credential file's subscriptionType.
        expect_failed_shape(codex_usage, ToolKind::Codex, "unknown", before, after);
    }
}

// On 200 each body is parsed. fetch_claude takes its plan from the credential file's
// subscriptionType, and fetch_codex from plan_type in the body.
TEST_F(ProviderFetchTest, OkAnswersGoThroughTheParsers) {
    sign_in_claude("t", "\"pro\"");
    sign_in_codex();
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, kClaudeBody);
    codex.answer(kCodexPath, 200, kCodexBody);
    const auto ep = endpoints(claude.host(), codex.host());
    const auto before = utc_now();
    const auto claude_usage = fetch_claude("2.1.197", ep);
    const auto codex_usage = fetch_codex(true, ep);
    EXPECT_EQ(claude_usage.status, ToolStatus::ok());
    EXPECT_EQ(claude_usage.plan, "pro");
    EXPECT_EQ(claude_usage.five_hour.used_percent, 37.0);
    EXPECT_GE(claude_usage.fetched_at, before);
    EXPECT_EQ(codex_usage.status, ToolStatus::ok());
    EXPECT_EQ(codex_usage.plan, "plus");
    EXPECT_EQ(codex_usage.weekly.used_percent, 64.0);
    EXPECT_GE(codex_usage.fetched_at, before);
}

// Compares the full header list, order included, for each vendor. The empty account id still
// appears as a bare "chatgpt-account-id:" line.
TEST_F(ProviderFetchTest, RequestsCarryTheirHeadersInOrder) {
    sign_in_claude("claude-secret");
    sign_in_codex("codex-secret", "");
    test::RawHttpsServer claude(kClaudeBody), codex(kCodexBody);
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    ASSERT_TRUE(results.claude && results.codex);
    EXPECT_EQ(results.claude->status, ToolStatus::ok());
    EXPECT_EQ(results.codex->status, ToolStatus::ok());

    // Skips the request line, then collects lines until the empty line that ends the head (end ==
    // start). Host and Accept are dropped, since the expected lists hold only the headers each
    // fetcher sets.
    const auto lines_after_host = [](const std::string& head) {
        // Our headers, in the order sent: everything but the request line, Host and Accept.
        std::vector<std::string> lines;
        std::size_t start = head.find("\r\n") + 2;
        for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
            const auto line = head.substr(start, end - start);
            if (line.rfind("Host:", 0) != 0 && line.rfind("Accept:", 0) != 0) lines.push_back(line);
        }
        return lines;
    };
    const auto claude_head = claude.request_head();
    const auto codex_head = codex.request_head();
    ASSERT_TRUE(claude_head && codex_head);
    EXPECT_EQ(claude_head->substr(0, claude_head->find("\r\n")), "GET /api/oauth/usage HTTP/1.1");
    EXPECT_EQ(lines_after_host(*claude_head),
              (std::vector<std::string>{"Authorization: Bearer claude-secret", "anthropic-beta: oauth-2025-04-20",
                                        "User-Agent: claude-code/2.1.197", "Content-Type: application/json"}));
    EXPECT_EQ(codex_head->substr(0, codex_head->find("\r\n")), "GET /backend-api/wham/usage HTTP/1.1");
    EXPECT_EQ(lines_after_host(*codex_head),
              (std::vector<std::string>{"Authorization: Bearer codex-secret", "chatgpt-account-id:",
                                        "User-Agent: codex-cli"}));
}

// A token that is not a string, or a file without account_id, counts as not signed in. The status
// becomes not_installed, the plan is "unknown", and no request is made.
TEST_F(ProviderFetchTest, NoUsableSignInSendsNothing) {
    sign_in_codex("codex-secret", "acc");
    profile_.write(".claude/.credentials.json", R"({"claudeAiOauth":{"accessToken":42}})");
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, kClaudeBody);
    // This replaces the complete file written at the top, so only this version is read.
    profile_.write(".codex/auth.json", R"({"tokens":{"access_token":"a"}})");  // no account_id
    codex.answer(kCodexPath, 200, kCodexBody);
    const auto before = utc_now();
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    const auto after = utc_now();
    ASSERT_TRUE(results.claude && results.codex);
    EXPECT_EQ(results.claude->status, ToolStatus::not_installed());
    EXPECT_EQ(results.codex->status, ToolStatus::not_installed());
    expect_failed_shape(*results.claude, ToolKind::Claude, "unknown", before, after);
    expect_failed_shape(*results.codex, ToolKind::Codex, "unknown", before, after);
    EXPECT_EQ(claude.requests() + codex.requests(), 0);
}

// A token that decodes to CR LF or LF fails the header check. Both fetches end in a builder-error
// fetch_error and neither server is contacted.
TEST_F(ProviderFetchTest, TokenWithLineBreakIsRefusedBeforeSending) {
    sign_in_claude("abc\\r\\nX-Injected: 1");  // JSON escapes: the token holds CR LF
    sign_in_codex("abc\\n");
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, kClaudeBody);
    codex.answer(kCodexPath, 200, kCodexBody);
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    EXPECT_EQ(results.claude->status, ToolStatus::fetch_error("builder error"));
    EXPECT_EQ(results.codex->status, ToolStatus::fetch_error("builder error"));
    EXPECT_EQ(claude.requests() + codex.requests(), 0);
}

// For every on/off combination, a disabled provider's result is absent, its credential folder is
// never opened and its server gets no new request. Request counts are taken as differences because
// the servers persist across cases.
TEST_F(ProviderFetchTest, SwitchedOffProviderIsAbsentAndNotAsked) {
    sign_in_claude();
    sign_in_codex();
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, kClaudeBody);
    codex.answer(kCodexPath, 200, kCodexBody);
    const auto ep = endpoints(claude.host(), codex.host());
    struct Case {
        bool claude_on, codex_on;
    };
    for (const auto c : {Case{false, true}, Case{true, false}, Case{false, false}, Case{true, true}}) {
        AppConfig config;
        config.claude_enabled = c.claude_on;
        config.codex_enabled = c.codex_on;
        const int claude_before = claude.requests(), codex_before = codex.requests();
        // Fresh watches per case, so only opens during this fetch_all count.
        OpenWatch claude_file(profile_.path() / ".claude"), codex_file(profile_.path() / ".codex");
        const auto results = fetch_all(config, "2.1.197", ep);
        EXPECT_EQ(claude_file.opened(), c.claude_on);
        EXPECT_EQ(codex_file.opened(), c.codex_on);
        EXPECT_EQ(results.claude.has_value(), c.claude_on);
        EXPECT_EQ(results.codex.has_value(), c.codex_on);
        EXPECT_EQ(claude.requests() - claude_before, c.claude_on ? 1 : 0);
        EXPECT_EQ(codex.requests() - codex_before, c.codex_on ? 1 : 0);
        if (results.claude) {
            EXPECT_EQ(results.claude->status, ToolStatus::ok());
        }
        if (results.codex) {
            EXPECT_EQ(results.codex->status, ToolStatus::ok());
        }
    }
}

// A held first vendor ends at the 500 ms limit with a send error, while the second vendor's 429
// still arrives as rate_limited. Turning off codex_five_hour_enabled does not hide the five-hour
// window on a failed record.
TEST_F(ProviderFetchTest, SilentVendorTimesOutWhileTheOtherAnswers) {
    sign_in_claude();
    sign_in_codex();
    FakeVendor claude, codex;
    claude.server().Get(kClaudePath, [&](const httplib::Request&, httplib::Response&) { claude.hold(); });
    codex.answer(kCodexPath, 429, "{}");
    AppConfig config;
    config.codex_five_hour_enabled = false;
    const auto results = fetch_all(config, "2.1.197", endpoints(claude.host(), codex.host(), 500ms));
    ASSERT_TRUE(results.claude && results.codex);
    EXPECT_EQ(results.claude->status,
              ToolStatus::fetch_error("error sending request for url (https://" + claude.host() + kClaudePath + ")"));
    EXPECT_EQ(results.codex->status, ToolStatus::rate_limited());
    EXPECT_TRUE(results.codex->has_five_hour);  // a failed record always shows both windows
}

TEST_F(ProviderFetchTest, OversizedAnswerIsAFetchErrorNotParsed) {
    // Padded answers the parsers would take: only the cap refuses them.
    const std::string pad = R"(,"pad":")" + std::string(2 * 1024 * 1024, 'x') + "\"}";
    // Drops the closing brace, then appends a 2 MiB pad field and a new brace. The body stays
    // valid JSON at twice the 1 MiB cap.
    const std::string claude_body = std::string(kClaudeBody).substr(0, std::strlen(kClaudeBody) - 1) + pad;
    const std::string codex_body = std::string(kCodexBody).substr(0, std::strlen(kCodexBody) - 1) + pad;
    sign_in_claude();
    sign_in_codex();
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, claude_body);
    codex.answer(kCodexPath, 200, codex_body);
    const auto before = utc_now();
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    const auto after = utc_now();
    ASSERT_TRUE(results.claude && results.codex);
    const auto too_large = ToolStatus::fetch_error("response body larger than 1048576 bytes");
    EXPECT_EQ(results.claude->status, too_large);
    EXPECT_EQ(results.codex->status, too_large);
    expect_failed_shape(*results.claude, ToolKind::Claude, "max", before, after);
    expect_failed_shape(*results.codex, ToolKind::Codex, "unknown", before, after);
}

// A 302 becomes the fetch_error "HTTP 302 Found" and the redirect target receives nothing, so
// neither token leaves its configured host.
TEST_F(ProviderFetchTest, RedirectsAreNotFollowedSoTheTokenStaysHome) {
    sign_in_claude("claude-secret");
    sign_in_codex("codex-secret");
    FakeVendor elsewhere;
    elsewhere.answer(kClaudePath, 200, kClaudeBody);
    elsewhere.answer(kCodexPath, 200, kCodexBody);
    FakeVendor claude, codex;
    for (const auto& [vendor, path] : {std::pair{&claude, kClaudePath}, std::pair{&codex, kCodexPath}}) {
        // path is copied into the handler, which runs after this loop has ended.
        vendor->server().Get(path, [&, path](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("https://" + elsewhere.host() + path, 302);
        });
    }
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    EXPECT_EQ(results.claude->status, ToolStatus::fetch_error("HTTP 302 Found"));
    EXPECT_EQ(results.codex->status, ToolStatus::fetch_error("HTTP 302 Found"));
    EXPECT_EQ(elsewhere.requests(), 0);
}

// Both hosts pass through the proxy. No head the proxy records carries either token, the account
// id or an Authorization header; "uthorization" in lower and upper case matches the header name
// however its first letter is written.
TEST_F(ProviderFetchTest, ProxyTunnelsWithoutSeeingATokenOrAccount) {
    sign_in_claude("claude-secret");
    sign_in_codex("codex-secret", "acc-7");
    FakeVendor claude, codex;
    claude.answer(kClaudePath, 200, kClaudeBody);
    codex.answer(kCodexPath, 200, kCodexBody);
    test::ConnectProxy proxy;
    env_.set("https_proxy", proxy.url());
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    EXPECT_EQ(results.claude->status, ToolStatus::ok());
    EXPECT_EQ(results.codex->status, ToolStatus::ok());
    auto targets = proxy.targets();
    // Sorted because the two fetches run concurrently and may reach the proxy in either order.
    std::sort(targets.begin(), targets.end());
    auto hosts = std::vector<std::string>{claude.host(), codex.host()};
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(targets, hosts);
    for (const auto& head : proxy.heads()) {
        for (const char* secret : {"claude-secret", "codex-secret", "acc-7", "uthorization", "UTHORIZATION"}) {
            EXPECT_EQ(head.find(secret), std::string::npos) << head;
        }
    }
}

TEST_F(ProviderFetchTest, TheProgramsOwnLimitIsThirtySeconds) {
    // Every other test passes a short limit; this one keeps the built-in one.
    sign_in_claude();
    sign_in_codex();
    FakeVendor claude, codex;
    claude.server().Get(kClaudePath, [&](const httplib::Request&, httplib::Response&) { claude.hold(); });
    codex.server().Get(kCodexPath, [&](const httplib::Request&, httplib::Response&) { codex.hold(); });
    // Starting from default_endpoints keeps its built-in limit; only the hosts and the CA file are
    // overridden.
    Endpoints ep = default_endpoints();
    ep.claude_host = claude.host();
    ep.codex_host = codex.host();
    ep.extra_ca_file = test::test_pki().ca_cert.string();
    const auto started = std::chrono::steady_clock::now();
    const auto results = fetch_all(AppConfig{}, "2.1.197", ep);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(results.claude->status,
              ToolStatus::fetch_error("error sending request for url (https://" + claude.host() + kClaudePath + ")"));
    EXPECT_EQ(results.codex->status,
              ToolStatus::fetch_error("error sending request for url (https://" + codex.host() + kCodexPath + ")"));
    // At least 29.9 s shows the built-in limit applied. Under 45 s shows the two waits overlapped,
    // since waiting one after the other would take about 60 s.
    EXPECT_GE(waited, 29'900ms);
    EXPECT_LT(waited, 45s) << "both waited at the same time";
}

TEST_F(ProviderFetchTest, BothVendorsAreAskedAtTheSameTime) {
    // Each vendor answers only once the other has its request too; asked one
    // after the other, the first would give up and answer 503.
    sign_in_claude();
    sign_in_codex();
    FakeVendor claude, codex;
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    // Builds one handler per body. The shared counter reaches 2 only once both handlers are
    // running.
    const auto rendezvous = [&](const char* body) {
        return [&, body](const httplib::Request&, httplib::Response& res) {
            std::unique_lock lock(mutex);
            ++arrived;
            cv.notify_all();
            const bool together = cv.wait_for(lock, 3s, [&] { return arrived == 2; });
            res.status = together ? 200 : 503;
            res.set_content(body, "application/json");
        };
    };
    claude.server().Get(kClaudePath, rendezvous(kClaudeBody));
    codex.server().Get(kCodexPath, rendezvous(kCodexBody));
    const auto results = fetch_all(AppConfig{}, "2.1.197", endpoints(claude.host(), codex.host()));
    EXPECT_EQ(results.claude->status, ToolStatus::ok());
    EXPECT_EQ(results.codex->status, ToolStatus::ok());
}

}  // namespace
}  // namespace tallymere
