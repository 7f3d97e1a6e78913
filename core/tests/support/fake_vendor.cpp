#include "support/fake_vendor.hpp"

#include <csignal>
#include <stdexcept>

#include "support/test_pki.hpp"

namespace tallymere::test {

namespace {

const char* cert_of(bool trusted) {
    static const std::string trusted_cert = test_pki().server_cert.string();
    static const std::string untrusted_cert = test_pki().untrusted_cert.string();
    return trusted ? trusted_cert.c_str() : untrusted_cert.c_str();
}

const char* key_of(bool trusted) {
    static const std::string trusted_key = test_pki().server_key.string();
    static const std::string untrusted_key = test_pki().untrusted_key.string();
    return trusted ? trusted_key.c_str() : untrusted_key.c_str();
}

}  // namespace

FakeVendor::FakeVendor(bool trusted) : server_(cert_of(trusted), key_of(trusted)) {
    // A client that hangs up early must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!server_.is_valid()) throw std::runtime_error("test server certificate not loaded");
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
        std::lock_guard lock(mutex_);
        ++requests_;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server cannot bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeVendor::~FakeVendor() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    thread_.join();
}

void FakeVendor::answer(const std::string& path, int status, const std::string& body,
                        std::chrono::milliseconds delay) {
    server_.Get(path, [this, status, body, delay](const httplib::Request&, httplib::Response& res) {
        if (delay.count() > 0) {
            std::unique_lock lock(mutex_);
            released_cv_.wait_for(lock, delay, [this] { return released_; });
        }
        res.status = status;
        res.set_content(body, "application/json");
    });
}

void FakeVendor::hold() {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
}

int FakeVendor::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace tallymere::test
