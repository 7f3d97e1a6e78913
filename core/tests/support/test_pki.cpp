#include "support/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tallymere::test {

namespace {

struct Identity {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `name`, signed by `issuer` (itself when null).
Identity make_identity(const char* name, bool is_ca, const Identity* issuer, long serial) {
    Identity id;
    id.key = EVP_EC_gen("P-256");
    id.cert = X509_new();
    if (!id.key || !id.cert) throw std::runtime_error("key generation");
    X509_set_version(id.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(id.cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(id.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(id.cert), 7L * 24 * 3600);
    X509_set_pubkey(id.cert, id.key);
    X509_NAME* subject = X509_get_subject_name(id.cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509* issuer_cert = issuer ? issuer->cert : id.cert;
    X509_set_issuer_name(id.cert, X509_get_subject_name(issuer_cert));
    if (is_ca) {
        add_extension(id.cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(id.cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(id.cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(id.cert, issuer_cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        add_extension(id.cert, issuer_cert, NID_ext_key_usage, "serverAuth");
    }
    add_extension(id.cert, issuer_cert, NID_subject_key_identifier, "hash");
    if (X509_sign(id.cert, issuer ? issuer->key : id.key, EVP_sha256()) == 0) {
        throw std::runtime_error("certificate signing");
    }
    return id;
}

void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path.string());
    const bool ok = cert ? PEM_write_X509(f, cert) : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
}

TestPki make_pki() {
    TestPki pki;
    pki.folder = std::filesystem::temp_directory_path() / ("tallymere-pki-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pki.folder);
    pki.ca_cert = pki.folder / "ca.pem";
    pki.server_cert = pki.folder / "server.pem";
    pki.server_key = pki.folder / "server-key.pem";
    pki.untrusted_cert = pki.folder / "untrusted.pem";
    pki.untrusted_key = pki.folder / "untrusted-key.pem";

    const Identity ca = make_identity("Tallymere Test CA", true, nullptr, 1);
    const Identity server = make_identity("127.0.0.1", false, &ca, 2);
    const Identity untrusted = make_identity("127.0.0.1", false, nullptr, 3);
    write_pem(pki.ca_cert, ca.cert, nullptr);
    write_pem(pki.server_cert, server.cert, nullptr);
    write_pem(pki.server_key, nullptr, server.key);
    write_pem(pki.untrusted_cert, untrusted.cert, nullptr);
    write_pem(pki.untrusted_key, nullptr, untrusted.key);
    for (const Identity& id : {ca, server, untrusted}) {
        X509_free(id.cert);
        EVP_PKEY_free(id.key);
    }
    return pki;
}

}  // namespace

const TestPki& test_pki() {
    static const TestPki pki = make_pki();
    static const struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(pki.folder, ignored);
        }
    } cleanup;
    return pki;
}

}  // namespace tallymere::test
