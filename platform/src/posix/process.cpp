#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tallymere/platform/platform.hpp"

extern char** environ;

namespace tallymere::platform {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// The child leads its own process group, so ending it also ends whatever it started.
void end_child(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<ProcessResult> run_captured(const std::string& program, const std::vector<std::string>& args,
                                          std::chrono::milliseconds limit, std::size_t output_limit) {
    const auto deadline = Clock::now() + limit;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // stdin and stderr on /dev/null: the child must not wait for input, and
    // what it says on stderr is not wanted.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors that others in this process opened without O_CLOEXEC
    // (libraries, the web engine) are not the child's business.
    const bool closes_the_rest = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp searches PATH (when the name has no slash) and starts only executable files.
    const int rc = closes_the_rest ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                                   : ENOMEM;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    ProcessResult result;
    char buffer[4096];
    bool open = true;
    while (open) {
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;  // out of time, or poll failed
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            open = false;
        } else if (static_cast<size_t>(n) > output_limit - result.standard_output.size()) {
            break;  // more than any answer we wait for: the child is ended below
        } else {
            result.standard_output.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    if (open) {
        end_child(pid);
        return std::nullopt;
    }

    // Output is closed; the child may still take a moment to exit.
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        if (done < 0 && errno != EINTR) return std::nullopt;
        if (remaining_ms(deadline) == 0) {
            end_child(pid);
            return std::nullopt;
        }
        ::usleep(5'000);
    }
}

}  // namespace tallymere::platform
