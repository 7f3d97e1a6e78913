#pragma once
// An application handle wired to a fake shell, a temporary data folder, a
// settable clock, a scripted fetch and tasks that are joined at the end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_shell.hpp"
#include "tallymere/app/app.hpp"
#include "tallymere/app/invocation.hpp"
#include "tallymere/core/config.hpp"

namespace tallymere::app::testing {

// Threads of the tasks started during a test; stopped and joined at the end.
class TaskPool {
public:
    ~TaskPool();
    void spawn(Task task);
    void join_all();
    std::size_t started() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

// One fetch as the fake vendors answered it.
struct FetchCall {
    AppConfig config;
    std::string claude_version;
};

class TestApp {
public:
    TestApp();
    ~TestApp();

    FakeShell shell;
    TaskPool tasks;
    AppHandle app;

    // The clock; starts at 2025-01-01T00:00:00Z.
    void set_now(UtcTime t);
    void advance(std::int64_t seconds);
    UtcTime now() const;

    // What the fetch hands back, per call; records every call.
    std::function<FetchResults(const AppConfig&)> answer;
    std::vector<FetchCall> fetches() const;
    std::atomic<int> probes{0};
    std::optional<std::string> ui_language = "en-US";

    // The "[updater] " lines written so far; waits until there are `count`.
    std::vector<std::string> update_lines() const;
    bool wait_for_update_lines(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    void store_config(const AppConfig& config) const;
    AppConfig stored_config() const;

    std::filesystem::path folder;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable lines_changed_;
    std::vector<std::string> update_lines_;
    UtcTime now_;
    std::vector<FetchCall> fetches_;
};

// A call that the test can wait on for its answer.
struct PendingCall {
    Invocation call;
    std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = promise->get_future();
};
PendingCall make_call(std::string command, std::optional<nlohmann::json> args = nlohmann::json::object());
// Waits up to ten seconds; a missing answer fails the test.
Answer answer_of(PendingCall& call);

// Usage records as the vendors' fetch makes them.
ToolUsage ok_usage(ToolKind tool, double five_hour, double weekly, UtcTime at);
ToolUsage status_usage(ToolKind tool, ToolStatus status, UtcTime at);

}  // namespace tallymere::app::testing
