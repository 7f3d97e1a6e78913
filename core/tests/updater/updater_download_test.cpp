#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/fake_vendor.hpp"
#include "support/minisign_keys.hpp"
#include "support/raw_https_server.hpp"
#include "support/scoped_env.hpp"
#include "updater/test_updater_config.hpp"

namespace tallymere::updater {
namespace {

using tallymere::test::MinisignKeys;

const MinisignKeys& keys() {
    static const MinisignKeys k;
    return k;
}

const MinisignKeys& other_keys() {
    static const MinisignKeys k;
    return k;
}

// The start of a Debian package, then bytes that no text conversion leaves alone.
const std::string kDebStart = "!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n2.0\n";
const std::string kPackage = kDebStart + std::string("\0\xFF\xFE\x80 ", 5) + std::string(5000, '\xC3');

// The signature file with the comment on the line starting with `prefix` changed.
std::string with_comment(const std::string& signature, const std::string& prefix, const std::string& comment) {
    std::string file = tallymere::test::unbase64(signature);
    const std::size_t start = (file.starts_with(prefix) ? 0 : file.find("\n" + prefix) + 1) + prefix.size();
    const std::size_t end = file.find('\n', start);
    return tallymere::test::base64(file.replace(start, end - start, comment));
}

std::string hex_id(const MinisignKeys& k) { return key_id_text(read_minisign_public_key(k.public_key())->key_id); }

class UpdaterDownload : public ::testing::Test {
protected:
    void SetUp() override { env_.clear_proxies(); }

    // Downloads `path` of the vendor with `signature`; counts the callbacks.
    std::expected<PackageBytes, std::string> download(const std::string& path, const std::string& signature,
                                                      UpdaterConfig config = {}) {
        if (config.endpoints.empty()) config = test::test_config("https://127.0.0.1:1/latest.json", keys().public_key());
        UpdateDescriptor release;
        release.version = "1.2.0";
        release.download_url = "https://" + vendor_.host() + path;
        release.signature = signature;
        finished_ = 0;
        pieces_ = 0;
        return test::make_updater(config).download(
            release, [this](std::size_t n) { pieces_ += n; }, [this] { ++finished_; });
    }

    tallymere::test::ScopedEnv env_;
    tallymere::test::FakeVendor vendor_;
    int finished_ = 0;
    std::size_t pieces_ = 0;
};

TEST_F(UpdaterDownload, BytesComeBackOnlyWithAGoodSignature) {
    vendor_.answer("/pkg", 200, kPackage);
    vendor_.answer("/missing", 404, "no");
    vendor_.answer("/gone", 599, "no");
    const std::string good = keys().sign(kPackage);
    const std::string signature_file = tallymere::test::unbase64(good);
    struct Case {
        const char* name;
        std::string path;
        std::string signature;
        std::string error;  // empty: the package comes back
        int finished;
    };
    const Case cases[] = {
        {"prehashed", "/pkg", good, "", 1},
        {"legacy", "/pkg", keys().sign(kPackage, true), "", 1},
        {"404", "/missing", good, "`Download request failed with status: 404 Not Found`", 0},
        {"unknown status", "/gone", good, "`Download request failed with status: 599 <unknown status code>`", 0},
        {"not base64", "/pkg", "%%%not base64", "invalid base64 in the update signature", 1},
        {"not minisign", "/pkg", tallymere::test::base64("just some text\n"),
         "the update signature is not a minisign signature", 1},
        {"truncated", "/pkg", tallymere::test::base64(signature_file.substr(0, signature_file.rfind('\n', signature_file.size() - 2))),
         "the update signature is not a minisign signature", 1},
        {"another key", "/pkg", other_keys().sign(kPackage),
         "the update was signed with another key (key id " + hex_id(other_keys()) + ", expected " + hex_id(keys()) + ")",
         1},
        {"tampered package", "/pkg", keys().sign(kPackage + "x"), "the update package does not match its signature", 1},
        {"tampered legacy package", "/pkg", keys().sign("!" + kPackage, true),
         "the update package does not match its signature", 1},
        {"tampered trusted comment", "/pkg", with_comment(good, "trusted comment: ", "tallymere test package, v9"),
         "the trusted comment does not match its signature", 1},
        {"untrusted comment changed", "/pkg", with_comment(good, "untrusted comment: ", "anything at all"), "", 1},
        // minisign reads past blank lines at the end of the file.
        {"trailing blank lines", "/pkg", tallymere::test::base64(signature_file + "\n\r\n"), "", 1},
        // The version offered must be the version signed.
        {"signed as v1.2.0", "/pkg", keys().sign(kPackage, false, "tallymere v1.2.0 tallymere_1.2.0_amd64.deb"), "", 1},
        {"signed for another version", "/pkg", keys().sign(kPackage, false, "tallymere 1.0.0 tallymere_1.0.0_amd64.deb"),
         "the update package was signed for version 1.0.0, not for the offered version 1.2.0", 1},
        {"signed for a newer build", "/pkg", keys().sign(kPackage, false, "tallymere 1.2.0+2 tallymere_1.2.0_amd64.deb"),
         "the update package was signed for version 1.2.0+2, not for the offered version 1.2.0", 1},
        {"signed without a version", "/pkg", keys().sign(kPackage, false, "timestamp:1734350000\tfile:pkg\thashed"),
         "the update signature's trusted comment names no version", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = download(c.path, c.signature);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error();
            EXPECT_EQ(*got, (std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(kPackage.data()),
                                                          kPackage.size())));
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), c.error);
        }
        EXPECT_EQ(finished_, c.finished);
    }
}

TEST_F(UpdaterDownload, AsksForOctetStreamWithItsOwnUserAgent) {
    tallymere::test::RawHttpsServer server(kPackage);
    UpdateDescriptor release;
    release.download_url = "https://" + server.host() + "/tallymere_1.2.0_amd64.deb";
    release.signature = keys().sign("other");
    const auto updater = test::make_updater(test::test_config("https://127.0.0.1:1/latest.json", keys().public_key()));
    EXPECT_FALSE(updater.download(release, {}, {}).has_value());
    const auto head = server.request_head();
    ASSERT_TRUE(head.has_value());
    EXPECT_TRUE(head->starts_with("GET /tallymere_1.2.0_amd64.deb HTTP/1.1\r\n")) << *head;
    EXPECT_NE(head->find("\r\nAccept: application/octet-stream\r\n"), std::string::npos) << *head;
    EXPECT_NE(head->find("\r\nUser-Agent: tallymere-updater/1.1.1\r\n"), std::string::npos) << *head;
}

TEST_F(UpdaterDownload, SpeaksHttpsOnly) {
    UpdateDescriptor release;
    release.download_url = "http://" + vendor_.host() + "/pkg";
    release.signature = keys().sign(kPackage);
    const auto got = test::make_updater(test::test_config("https://127.0.0.1:1/latest.json", keys().public_key()))
                         .download(release, {}, {});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "builder error");
    EXPECT_EQ(vendor_.requests(), 0);
}

TEST_F(UpdaterDownload, APackagePastTheCapFails) {
    vendor_.answer("/pkg", 200, kPackage);
    auto config = test::test_config("https://127.0.0.1:1/latest.json", keys().public_key());
    config.max_package_bytes = 4096;
    const auto got = download("/pkg", keys().sign(kPackage), config);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "response body larger than 4096 bytes");
    EXPECT_EQ(finished_, 0);
}

TEST_F(UpdaterDownload, AnAnnouncedLengthPastTheCapFailsBeforeTheBody) {
    std::atomic<std::size_t> sent{0};
    // Announces 64 GiB, then sends its body slowly.
    vendor_.server().Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(std::size_t{64} << 30, "application/octet-stream",
                                 [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                     sent += 4096;
                                     return sink.write(kPackage.data(), 4096);
                                 });
    });
    const auto got = download("/huge", keys().sign(kPackage));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "response body larger than " + std::to_string(std::size_t{512} << 20) + " bytes");
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(pieces_, 0u) << "nothing of the body was taken";
}

TEST_F(UpdaterDownload, APackageThatStopsMidwayFailsWhileASlowOneFinishes) {
    std::atomic<bool> released{false};
    // 100 bytes, then nothing more while the connection stays open.
    vendor_.server().Get("/stalls", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1000, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write(kPackage.data(), 100);
                                     for (int i = 0; i < 400 && !released; ++i) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                     }
                                     return false;
                                 });
    });
    // One piece every 300 ms for 1.5 s: longer than the stall limit overall,
    // but never silent for that long.
    vendor_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kPackage.size(), "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(300));
                                     const std::size_t n = std::min<std::size_t>(1100, kPackage.size() - offset);
                                     return sink.write(kPackage.data() + offset, n);
                                 });
    });
    auto config = test::test_config("https://127.0.0.1:1/latest.json", keys().public_key());
    config.stall_limit = std::chrono::seconds(2);  // room for a loaded machine
    const auto stalled = download("/stalls", keys().sign(kPackage), config);
    released = true;
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error(), "error reading response body");
    EXPECT_EQ(finished_, 0);

    const auto slow = download("/slow", keys().sign(kPackage), config);
    ASSERT_TRUE(slow.has_value()) << slow.error();
    EXPECT_EQ(slow->size(), kPackage.size());
    EXPECT_EQ(pieces_, kPackage.size());
}

TEST_F(UpdaterDownload, ASignedPackageThatIsNotADebianPackageIsNotOffered) {
    const std::string not_deb = "the update package is not a Debian package";
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"<!DOCTYPE html><html>Service moved</html>", not_deb},
        {std::string("MZ\x90\x00\x03", 5), not_deb + " but a Windows executable installer"},
        // An ar archive with the right first member but no format 2 inside.
        {"!<arch>\ndebian-binary   1734350000  0     0     100644  4         `\n3.0\n", not_deb},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "/other" + std::to_string(++n);
        vendor_.answer(path, 200, c.body);
        const auto got = download(path, keys().sign(c.body));
        ASSERT_FALSE(got.has_value()) << c.body;
        EXPECT_EQ(got.error(), c.error);
        EXPECT_EQ(finished_, 1) << "the stream ended; the check comes after";
    }
}

TEST_F(UpdaterDownload, FollowsAFewHttpsRedirectsOnly) {
    vendor_.answer("/pkg", 200, kPackage);
    const auto redirect = [this](const std::string& from, const std::string& to, int status = 302) {
        vendor_.server().Get(from, [to, status](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(to, status);
            res.set_content("<a href=\"elsewhere\">moved</a>", "text/html");
        });
    };
    redirect("/cdn", "/pkg", 302);
    redirect("/hop1", "/hop2", 301);
    redirect("/hop2", "/hop3", 307);
    redirect("/hop3", "https://" + vendor_.host() + "/pkg", 308);
    redirect("/loop", "/loop");
    redirect("/plain", "http://" + vendor_.host() + "/pkg");
    const std::string good = keys().sign(kPackage);
    for (const char* path : {"/cdn", "/hop1"}) {
        const auto got = download(path, good);
        ASSERT_TRUE(got.has_value()) << path << ": " << got.error();
        EXPECT_EQ(got->size(), kPackage.size()) << "the redirect's own body is not part of the package";
    }
    const auto looped = download("/loop", good);
    ASSERT_FALSE(looped.has_value());
    EXPECT_EQ(looped.error(), "error sending request for url (https://" + vendor_.host() + "/loop)");
    const int before = vendor_.requests();
    const auto plain = download("/plain", good);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error(), "error sending request for url (https://" + vendor_.host() + "/plain)");
    EXPECT_EQ(vendor_.requests(), before + 1) << "nothing goes to the http:// address";
    EXPECT_EQ(finished_, 0);
}

TEST(UpdaterInstall, RefusesBytesThatDoNotMatchTheSignature) {
    UpdateDescriptor release;
    release.signature = keys().sign(kPackage);
    const auto updater = test::make_updater(test::test_config("https://127.0.0.1:1/latest.json", keys().public_key()));
    const std::string tampered = kPackage + "!";
    const auto installed =
        updater.install(release, {reinterpret_cast<const std::uint8_t*>(tampered.data()), tampered.size()}, {});
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "the update package does not match its signature");
}

}  // namespace
}  // namespace tallymere::updater
