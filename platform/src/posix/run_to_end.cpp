#include "posix/run_to_end.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tallymere::platform {

namespace {

constexpr std::size_t kKeptOutput = 8 * 1024;

}  // namespace

std::expected<FinishedCommand, std::string> run_to_end(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no command given"));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);

    std::vector<std::string> text = argv;
    std::vector<char*> pointers;
    for (auto& a : text) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, text.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::unexpected("cannot start " + argv.front() + ": " + std::strerror(rc));
    }

    FinishedCommand finished;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        finished.output.append(buffer, static_cast<std::size_t>(n));
        if (finished.output.size() > 2 * kKeptOutput) finished.output.erase(0, finished.output.size() - kKeptOutput);
    }
    ::close(out[0]);
    if (finished.output.size() > kKeptOutput) finished.output.erase(0, finished.output.size() - kKeptOutput);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected("lost track of " + argv.front() + ": " + std::strerror(errno));
    }
    if (WIFSIGNALED(status)) {
        finished.signal = WTERMSIG(status);
    } else {
        finished.exit_status = WEXITSTATUS(status);
    }
    return finished;
}

}  // namespace tallymere::platform
