#include "support/tcp_helpers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tallymere::test {

namespace {

int listen_loopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Accepts until `stop`, handing each connection to `on_accept`.
template <class F>
void accept_loop(int listen_fd, const std::atomic<bool>& stop, F on_accept) {
    while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) on_accept(fd);
    }
}

int connect_to(const std::string& host_port) {
    const auto colon = host_port.rfind(':');
    if (colon == std::string::npos) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(host_port.substr(colon + 1))));
    if (::inet_pton(AF_INET, host_port.substr(0, colon).c_str(), &addr.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int refused_port() {
    int port = 0;
    ::close(listen_loopback(port));
    return port;
}

SilentListener::SilentListener() {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this] { accept_loop(listen_fd_, stop_, [this](int fd) { accepted_.push_back(fd); }); });
}

SilentListener::~SilentListener() {
    stop_ = true;
    thread_.join();
    for (int fd : accepted_) ::close(fd);
    ::close(listen_fd_);
}

ConnectProxy::ConnectProxy() {
    listen_fd_ = listen_loopback(port_);
    thread_ = std::thread([this] {
        accept_loop(listen_fd_, stop_, [this](int fd) { tunnels_.emplace_back([this, fd] { tunnel(fd); }); });
    });
}

ConnectProxy::~ConnectProxy() {
    stop_ = true;
    thread_.join();
    for (auto& t : tunnels_) t.join();
    ::close(listen_fd_);
}

std::vector<std::string> ConnectProxy::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<std::string> ConnectProxy::heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

void ConnectProxy::tunnel(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{client, POLLIN, 0};
        if (stop_ || ::poll(&p, 1, 50) < 0) break;
        if (!(p.revents & POLLIN)) continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
    }
    const auto end = head.find("\r\n\r\n");
    int upstream = -1;
    if (end != std::string::npos && head.rfind("CONNECT ", 0) == 0) {
        const auto target = head.substr(8, head.find(' ', 8) - 8);
        {
            std::lock_guard lock(mutex_);
            targets_.push_back(target);
            heads_.push_back(head.substr(0, end + 4));
        }
        upstream = connect_to(target);
    }
    if (upstream < 0) {
        const char refusal[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        send_all(client, refusal, sizeof refusal - 1);
        ::close(client);
        return;
    }
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    bool open = send_all(client, established, sizeof established - 1);
    // Bytes after the CONNECT head already belong to the tunnel.
    const std::string rest = head.substr(end + 4);
    if (open && !rest.empty()) open = send_all(upstream, rest.data(), rest.size());
    while (open && !stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, 50) < 0) break;
        for (int i = 0; i < 2 && open; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
            open = n > 0 && send_all(p[1 - i].fd, buffer, static_cast<size_t>(n));
        }
    }
    ::close(upstream);
    ::close(client);
}

}  // namespace tallymere::test
