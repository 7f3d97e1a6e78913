#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/fake_vendor.hpp"
#include "support/minisign_keys.hpp"
#include "support/raw_https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/tcp_helpers.hpp"
#include "tallymere/core/updater/target_keys.hpp"
#include "updater/test_updater_config.hpp"

namespace tallymere::updater {
namespace {

using test::test_config;

const tallymere::test::MinisignKeys& keys() {
    static const tallymere::test::MinisignKeys k;
    return k;
}

std::string entry(const std::string& url) { return R"({"url":")" + url + R"(","signature":"c2ln"})"; }

class UpdaterCheck : public ::testing::Test {
protected:
    void SetUp() override { env_.clear_proxies(); }
    std::string feed(const std::string& path) const { return "https://" + vendor_.host() + path; }
    tallymere::test::ScopedEnv env_;
    tallymere::test::FakeVendor vendor_;
};

TEST_F(UpdaterCheck, FeedAnswersDecideBetweenUpdateNoUpdateAndError) {
    const std::string deb = entry("https://example.test/a.deb");
    const std::string plain = entry("https://example.test/a.bin");
    struct Case {
        int status;
        std::string body;
        std::string expected;  // "none", "update VERSION URL", or the error text
    };
    const Case cases[] = {
        {204, "", "none"},
        {404, "{}", "Could not fetch a valid release JSON from the remote"},
        {500, R"({"version":"9.0.0"})", "Could not fetch a valid release JSON from the remote"},
        {200, "<html>", "expected value at line 1 column 1"},
        {200, "[1]", "invalid type: sequence, expected an update manifest object"},
        {200, R"({"notes":"x","url":"https://example.test/a","signature":"s"})", "missing field `version`"},
        {200, R"({"version":"1.2.0","name":"1.2.0","url":"https://example.test/a","signature":"s"})",
         "duplicate field `version`"},
        {200, R"({"version":"1.2","url":"https://example.test/a","signature":"s"})",
         "invalid value for `version`: `1.2` is not a semantic version: expected MAJOR.MINOR.PATCH"},
        {200, R"({"version":"1.2.0","signature":"s"})", "the `url` field was not set on the updater response"},
        {200, R"({"version":"1.2.0","url":"https://example.test/a","signature":null})",
         "the `signature` field was not set on the updater response"},
        {200, R"({"version":"1.2.0","pub_date":"yesterday","url":"https://example.test/a","signature":"s"})",
         "invalid value for `pub_date`: invalid value: string \"yesterday\", expected an RFC 3339 date-time string"},
        {200, R"({"version":"1.2.0","notes":5,"url":"https://example.test/a","signature":"s"})",
         "invalid value for `notes`: invalid type: integer `5`, expected a string"},
        {200, R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"not a url","signature":"s"}}})",
         "invalid value for `platforms`: `linux-x86_64`: `url`: invalid value: string \"not a url\", expected an "
         "absolute URL"},
        {200, R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://example.test/a"}}})",
         "invalid value for `platforms`: `linux-x86_64`: missing field `signature`"},
        {200, R"({"version":"1.2.0","platforms":{"windows-x86_64":)" + plain + "}}",
         "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        // The entry is looked up even when the version is not newer.
        {200, R"({"version":"1.1.1","platforms":{}})",
         "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
        {200, R"({"version":"1.1.1","platforms":{"linux-x86_64":)" + plain + "}}", "none"},
        {200, R"({"version":"1.0.9","platforms":{"linux-x86_64":)" + plain + "}}", "none"},
        {200, R"({"version":"1.1.1-rc.1","platforms":{"linux-x86_64":)" + plain + "}}", "none"},
        {200, R"({"version":"1.2.0-beta.2","platforms":{"linux-x86_64":)" + plain + "}}",
         "update 1.2.0-beta.2 https://example.test/a.bin"},
        {200, R"({"version":"1.2.0","platforms":{"linux-x86_64":)" + plain + R"(,"linux-x86_64-deb":)" + deb + "}}",
         "update 1.2.0 https://example.test/a.deb"},
        {200, R"({"version":"vv1.2.0","pub_date":"2026-12-01T10:00:00+09:00","url":"https://example.test/f","signature":"s"})",
         "update 1.2.0 https://example.test/f"},
        {203, R"({"name":"1.2.0","notes":null,"url":"https://example.test/f","signature":"s","platforms":null})",
         "update 1.2.0 https://example.test/f"},
        {200, R"({"version":"1.2.0","url":"https://example.test/f","signature":"s")" + std::string(1024 * 1024, ' ') + "}",
         "response body larger than 1048576 bytes"},
        // The version text is shown in the tray and the page: a bounded one only.
        {200, R"({"version":"1.2.0-)" + std::string(250, 'a') + R"(","url":"https://example.test/f","signature":"s"})",
         "update 1.2.0-" + std::string(250, 'a') + " https://example.test/f"},
        {200, R"({"version":"1.2.0-)" + std::string(300'000, 'a') + R"(","url":"https://example.test/f","signature":"s"})",
         "invalid value for `version`: the version is longer than 256 characters"},
        // A feed behind a redirect (a download service, a CDN).
        {302, "", "update 1.2.0 https://example.test/f"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].status == 302) {
            vendor_.server().Get("/feed/" + std::to_string(i), [](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("/feed/moved", 302);
            });
        } else {
            vendor_.answer("/feed/" + std::to_string(i), cases[i].status, cases[i].body);
        }
    }
    vendor_.answer("/feed/moved", 200, R"({"version":"1.2.0","url":"https://example.test/f","signature":"s"})");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].body.substr(0, 120));
        const Updater updater = test::make_updater(test_config(feed("/feed/" + std::to_string(i)), keys().public_key()));
        const auto found = updater.check();
        std::string got;
        if (!found) {
            got = found.error();
        } else if (!*found) {
            got = "none";
        } else {
            got = "update " + (*found)->version + " " + (*found)->download_url;
        }
        EXPECT_EQ(got, cases[i].expected);
    }
}

TEST_F(UpdaterCheck, DescriptorKeepsNotesTargetSignatureAndManifest) {
    vendor_.answer("/latest.json", 200,
                   R"({"version":"v1.3.0","notes":"  Fixes\n","platforms":{"linux-x86_64":{"url":"https://example.test/p",)"
                   R"("signature":"U0lH","size":3}}})");
    const auto found = test::make_updater(test_config(feed("/latest.json"), keys().public_key())).check();
    ASSERT_TRUE(found.has_value()) << found.error();
    ASSERT_TRUE(found->has_value());
    const UpdateDescriptor& release = **found;
    EXPECT_EQ(release.version, "1.3.0");
    EXPECT_EQ(release.notes, "  Fixes\n");
    EXPECT_EQ(release.target, "linux-x86_64");
    EXPECT_EQ(release.signature, "U0lH");
    EXPECT_EQ(release.raw_json.at("platforms").at("linux-x86_64").at("size"), 3);
}

TEST_F(UpdaterCheck, AsksWithJsonAcceptAndItsOwnUserAgent) {
    tallymere::test::RawHttpsServer server(R"({"version":"1.0.0","url":"https://example.test/a","signature":"s"})");
    const auto found =
        test::make_updater(test_config("https://" + server.host() + "/latest.json", keys().public_key())).check();
    ASSERT_TRUE(found.has_value()) << found.error();
    const auto head = server.request_head();
    ASSERT_TRUE(head.has_value());
    EXPECT_TRUE(head->starts_with("GET /latest.json HTTP/1.1\r\n")) << *head;
    EXPECT_NE(head->find("\r\nAccept: application/json\r\n"), std::string::npos) << *head;
    EXPECT_NE(head->find("\r\nUser-Agent: tallymere-updater/1.1.1\r\n"), std::string::npos) << *head;
}

TEST_F(UpdaterCheck, AFeedThatStopsSendingFailsTheCheck) {
    vendor_.server().Get("/latest.json", [this](const httplib::Request&, httplib::Response&) { vendor_.hold(); });
    tallymere::test::SilentListener silent;  // not even a TLS handshake
    for (const std::string& endpoint : {feed("/latest.json"), "https://" + silent.host() + "/latest.json"}) {
        const auto found = test::make_updater(test_config(endpoint, keys().public_key())).check();
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), "error sending request for url (" + endpoint + ")");
    }
}

TEST_F(UpdaterCheck, UntrustedCertificateFailsTheCheck) {
    tallymere::test::FakeVendor untrusted(false);
    untrusted.answer("/latest.json", 200, R"({"version":"9.0.0","url":"https://example.test/a","signature":"s"})");
    const std::string endpoint = "https://" + untrusted.host() + "/latest.json";
    const auto found = test::make_updater(test_config(endpoint, keys().public_key())).check();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "error sending request for url (" + endpoint + ")");
}

TEST(UpdaterCreate, RefusesAConfigurationItCannotWorkWith) {
    const std::string key = keys().public_key();
    struct Case {
        UpdaterConfig config;
        std::string error;
    };
    auto with = [&](auto change) {
        UpdaterConfig c = test_config("https://127.0.0.1:1/latest.json", key);
        change(c);
        return c;
    };
    const Case cases[] = {
        {with([](UpdaterConfig& c) { c.endpoints.clear(); }), "no update feed address is configured"},
        {with([](UpdaterConfig& c) { c.endpoints = {"http://127.0.0.1:1/latest.json"}; }),
         "the update feed address is not HTTPS: http://127.0.0.1:1/latest.json"},
        {with([](UpdaterConfig& c) { c.pubkey = "not base64!"; }), "invalid base64 in the updater public key"},
        {with([](UpdaterConfig& c) { c.pubkey = tallymere::test::base64("hello\nworld\n"); }),
         "the updater public key is not a minisign public key"},
        {with([](UpdaterConfig& c) { c.current_version = "1.1"; }),
         "`1.1` is not a semantic version: expected MAJOR.MINOR.PATCH"},
    };
    for (const auto& c : cases) {
        auto updater = Updater::create(c.config);
        ASSERT_FALSE(updater.has_value()) << c.error;
        EXPECT_EQ(updater.error(), c.error);
    }
}

TEST(UpdaterCreate, TakesTheBuildsOwnPublicKey) {
    std::ifstream in(TALLYMERE_UPDATER_PUBKEY_FILE, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto config = test_config("https://127.0.0.1:1/latest.json", tallymere::test::base64(file));
    EXPECT_TRUE(Updater::create(config).has_value());
}

TEST(TargetKeys, KindFirstThenThePlainKey) {
    EXPECT_EQ(target_keys("linux", "x86_64", "deb"), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    EXPECT_EQ(target_keys("windows", "x86_64", "nsis"),
              (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
    EXPECT_EQ(target_keys("linux", "x86_64", ""), (std::vector<std::string>{"linux-x86_64"}));
    EXPECT_EQ(running_target_keys().back(), "linux-x86_64");
}

}  // namespace
}  // namespace tallymere::updater
