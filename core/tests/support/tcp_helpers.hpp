#pragma once
// Plain TCP stand-ins on 127.0.0.1: a port nobody listens on, a listener that
// never speaks, and a CONNECT proxy.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tallymere::test {

// A port that was just free: connecting to it is refused.
int refused_port();

// Accepts connections and keeps them open without a word.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> accepted_;
    std::thread thread_;
};

// An HTTP proxy that only tunnels (CONNECT) and remembers the targets asked for.
class ConnectProxy {
public:
    ConnectProxy();
    ~ConnectProxy();
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> targets() const;
    // Each CONNECT request's head, as it arrived.
    std::vector<std::string> heads() const;

private:
    void tunnel(int client);

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::string> heads_;
    std::vector<std::thread> tunnels_;
    std::thread thread_;
};

}  // namespace tallymere::test
