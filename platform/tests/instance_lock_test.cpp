// The single-instance lock: held while its holder lives, whatever the file
// holds, and never by a child of the holder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tallymere/platform/instance_lock.hpp"
#include "tallymere/testing/temporary_folder.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tallymere::platform {
namespace {

using namespace std::chrono_literals;
using State = InstanceLock::State;
using test::TemporaryFolder;

bool wait_for_file(const std::filesystem::path& file) {
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Another process that takes the lock, publishes "child\n", creates `ready`
// and then waits to be killed.
#ifdef _WIN32
constexpr const wchar_t* holder_variable = L"TALLYMERE_TEST_LOCK_HOLDER";

class Holder {
public:
    Holder(const std::filesystem::path& lock, const std::filesystem::path& ready) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=InstanceLockHolder.*";
        ::SetEnvironmentVariableW(holder_variable, (lock.wstring() + L"|" + ready.wstring()).c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                    &startup, &process_);
        ::SetEnvironmentVariableW(holder_variable, nullptr);
    }
    ~Holder() { kill(); }
    bool started() const { return started_; }
    void kill() {
        if (!started_) return;
        ::TerminateProcess(process_.hProcess, 9);
        ::WaitForSingleObject(process_.hProcess, 10000);
        ::CloseHandle(process_.hProcess);
        ::CloseHandle(process_.hThread);
        started_ = false;
    }

private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

TEST(InstanceLockHolder, HoldsUntilKilled) {
    wchar_t value[4096];
    const DWORD length = ::GetEnvironmentVariableW(holder_variable, value, 4096);
    if (length == 0 || length >= 4096) GTEST_SKIP() << "only run as the holder of another test";
    const std::wstring text(value, length);
    const auto bar = text.find(L'|');
    InstanceLock lock;
    ASSERT_EQ(lock.try_acquire(text.substr(0, bar)), State::Acquired);
    ASSERT_TRUE(lock.publish("child\n"));
    std::ofstream(std::filesystem::path(text.substr(bar + 1))) << "ready";
    ::Sleep(60000);
}
#else
class Holder {
public:
    Holder(const std::filesystem::path& lock, const std::filesystem::path& ready) {
        pid_ = ::fork();
        if (pid_ == 0) {
            InstanceLock held;
            if (held.try_acquire(lock) == State::Acquired && held.publish("child\n")) {
                std::ofstream(ready) << "ready";
            }
            for (;;) ::pause();
        }
    }
    ~Holder() { kill(); }
    bool started() const { return pid_ > 0; }
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};
#endif

long own_process_id() {
#ifdef _WIN32
    return static_cast<long>(::GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

TEST(InstanceLock, WhatALeftoverFileHoldsDoesNotMatter) {
    TemporaryFolder folder;
    const auto file = folder.path() / "instance.lock";
    std::ostringstream live_pid;
    live_pid << own_process_id() << "\ntallymere\nlocalhost\n";
    const std::string leftovers[] = {"", std::string("\0\xff\xfe garbage", 12), live_pid.str(),
                                     std::string(1 << 20, 'x')};
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.substr(0, 20));
        folder.write("instance.lock", leftover);
        InstanceLock lock;
        ASSERT_EQ(lock.try_acquire(file), State::Acquired);
        ASSERT_TRUE(lock.publish("name\n"));
        EXPECT_EQ(read_instance_lock(file), "name\n");
    }
}

TEST(InstanceLock, ASecondClaimIsRefusedUntilTheFirstLetsGo) {
    TemporaryFolder folder;
    const auto file = folder.path() / "instance.lock";
    InstanceLock first;
    ASSERT_EQ(first.try_acquire(file), State::Acquired);
    ASSERT_TRUE(first.publish("first\n"));

    InstanceLock second;
    EXPECT_EQ(second.try_acquire(file), State::HeldElsewhere);
    EXPECT_FALSE(second.held());
    EXPECT_FALSE(second.publish("second\n"));
    EXPECT_EQ(read_instance_lock(file), "first\n");  // readable while held

    InstanceLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_EQ(second.try_acquire(file), State::HeldElsewhere);
    moved.release();
    EXPECT_EQ(second.try_acquire(file), State::Acquired);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(InstanceLock, TheClaimEndsWithItsHolderHoweverItEnds) {
    TemporaryFolder folder;
    const auto file = folder.path() / "instance.lock";
    Holder holder(file, folder.path() / "ready");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(wait_for_file(folder.path() / "ready"));

    InstanceLock lock;
    EXPECT_EQ(lock.try_acquire(file), State::HeldElsewhere);
    EXPECT_EQ(read_instance_lock(file), "child\n");
    holder.kill();
    EXPECT_EQ(lock.try_acquire(file), State::Acquired);
}

TEST(InstanceLock, AChildOfTheHolderDoesNotKeepTheClaim) {
    TemporaryFolder folder;
    const auto file = folder.path() / "instance.lock";
    InstanceLock lock;
    ASSERT_EQ(lock.try_acquire(file), State::Acquired);
#ifdef _WIN32
    wchar_t line[] = L"cmd /C \"for /L %i in (1,1,2000000000) do @rem\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &child));
    lock.release();
    InstanceLock next;
    EXPECT_EQ(next.try_acquire(file), State::Acquired);
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, 10000);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
#else
    pid_t child = -1;
    char sleep_program[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_program, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    lock.release();
    InstanceLock next;
    EXPECT_EQ(next.try_acquire(file), State::Acquired);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
#endif
}

TEST(InstanceLock, AFileThatCannotBeCreatedFails) {
    TemporaryFolder folder;
    InstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.try_acquire(folder.path() / "missing" / "instance.lock", &error), State::Failed);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(read_instance_lock(folder.path() / "missing" / "instance.lock").has_value());
}

}  // namespace
}  // namespace tallymere::platform
