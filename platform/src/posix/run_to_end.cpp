#include "posix/run_to_end.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tallymere::platform {

namespace {

constexpr std::size_t kKeptOutput = 8 * 1024;
constexpr const char* kPath = "/usr/sbin:/usr/bin:/sbin:/bin";

std::string failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// The program file: `name` itself when it has a slash, else the first
// executable of that name in the clean PATH.
std::string find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    std::string_view path = kPath;
    while (!path.empty()) {
        const auto colon = path.find(':');
        const std::string candidate = std::string(path.substr(0, colon)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return {};
}

void keep_tail(std::string& output) {
    if (output.size() > kKeptOutput) output.erase(0, output.size() - kKeptOutput);
}

}  // namespace

std::vector<std::string> clean_environment(const std::vector<std::string>& kept) {
    // C.UTF-8: the package tool's "E: " lines stay untranslated and whole.
    std::vector<std::string> env{std::string("PATH=") + kPath, "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                 "DEBIAN_FRONTEND=noninteractive"};
    for (const auto& name : kept) {
        if (const char* value = std::getenv(name.c_str())) env.push_back(name + "=" + value);
    }
    return env;
}

std::expected<FinishedCommand, std::string> run_to_end(const std::vector<std::string>& argv,
                                                       const RunOptions& options) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no command given"));
    const std::string program = find_program(argv.front());
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        const int error = program.empty() ? ENOENT : errno;
        return std::unexpected("cannot start " + argv.front() + ": " + std::strerror(error));
    }

    // The arguments and the clean environment, as the spawn takes them.
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& a : args) arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);
    std::vector<std::string> env = clean_environment(options.kept_environment);
    std::vector<char*> env_pointers;
    for (auto& e : env) env_pointers.push_back(e.data());
    env_pointers.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(failure("cannot make a pipe"));
    int in[2] = {-1, -1};
    const bool feeding = !options.input.empty();
    if (feeding ? ::pipe2(in, O_CLOEXEC) != 0 : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        const std::string why = failure(feeding ? "cannot make a pipe" : "cannot open /dev/null");
        ::close(out[0]);
        ::close(out[1]);
        return std::unexpected(why);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Every other descriptor closes, inheritable or not: sockets, shared
    // memory and pipes of the web engine must not reach a command that may
    // run as root.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, piped;
    sigemptyset(&none);
    sigemptyset(&piped);
    sigaddset(&piped, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &piped);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arg_pointers.data(),
                                 env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(in[0]);
    if (rc != 0) {
        ::close(out[0]);
        if (feeding) ::close(in[1]);
        return std::unexpected("cannot start " + argv.front() + ": " + std::strerror(rc));
    }

    // A command that stops reading its input must not end this process
    // with SIGPIPE: the signal is held on this thread and dropped after.
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &piped, &before);

    // Feed the input and read the output together: either may fill its pipe.
    FinishedCommand finished;
    std::span<const std::uint8_t> left = options.input;
    if (feeding) ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    int writer = feeding ? in[1] : -1;
    char buffer[4096];
    for (bool reading = true; reading;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {writer, POLLOUT, 0}};
        if (::poll(fds, writer >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (writer >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(writer, left.data(), std::min<std::size_t>(left.size(), 1 << 16));
            if (n > 0) left = left.subspan(static_cast<std::size_t>(n));
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || left.empty()) {
                // Done, or the command stopped reading: it ends its input.
                ::close(writer);
                writer = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                reading = false;
            } else {
                finished.output.append(buffer, static_cast<std::size_t>(n));
                if (finished.output.size() > 2 * kKeptOutput) keep_tail(finished.output);
            }
        }
    }
    if (writer >= 0) ::close(writer);
    ::close(out[0]);
    keep_tail(finished.output);
    const timespec now{0, 0};
    while (::sigtimedwait(&piped, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(failure("lost track of " + argv.front()));
    }
    if (WIFSIGNALED(status)) {
        finished.signal = WTERMSIG(status);
    } else {
        finished.exit_status = WEXITSTATUS(status);
    }
    return finished;
}

}  // namespace tallymere::platform
