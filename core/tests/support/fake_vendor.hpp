#pragma once
// An HTTPS server on 127.0.0.1 standing in for a vendor's usage endpoint.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace tallymere::test {

class FakeVendor {
public:
    // Serves with the CA-signed certificate unless told otherwise.
    explicit FakeVendor(bool trusted = true);
    ~FakeVendor();

    httplib::SSLServer& server() { return server_; }
    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Serves `path` with a fixed answer.
    void answer(const std::string& path, int status, const std::string& body,
                std::chrono::milliseconds delay = {});

    // Blocks a handler until the server is torn down (an answer that never comes).
    void hold();

    // Number of requests seen so far.
    int requests() const;

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    int requests_ = 0;
};

}  // namespace tallymere::test
