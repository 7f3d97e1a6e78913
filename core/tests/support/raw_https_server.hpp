#pragma once
// The raw HTTPS server script run as a child: shows a request head byte for
// byte, header order included.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tallymere::test {

class RawHttpsServer {
public:
    // Answers every request with status 200 and `body`.
    explicit RawHttpsServer(const std::string& body);
    ~RawHttpsServer();

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // The head of request `number` (1 is the first), waiting briefly for it.
    std::optional<std::string> request_head(int number = 1) const;

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int port_ = 0;
};

}  // namespace tallymere::test
