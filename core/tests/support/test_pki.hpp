#pragma once
// Certificates made once per test run: a test CA with a server certificate
// for 127.0.0.1, and a self-signed certificate that nobody trusts.
#include <filesystem>

namespace tallymere::test {

struct TestPki {
    std::filesystem::path folder;
    std::filesystem::path ca_cert;         // hand this to the client
    std::filesystem::path server_cert;     // signed by the CA, for 127.0.0.1
    std::filesystem::path server_key;
    std::filesystem::path untrusted_cert;  // self-signed, for 127.0.0.1
    std::filesystem::path untrusted_key;
};

const TestPki& test_pki();

}  // namespace tallymere::test
