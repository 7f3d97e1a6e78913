#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "tallymere/core/store.hpp"

namespace tallymere::app::testing {

TaskPool::~TaskPool() { join_all(); }

void TaskPool::spawn(Task task) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(task));
}

void TaskPool::join_all() {
    std::vector<std::jthread> threads;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (threads_.empty()) return;
            threads.swap(threads_);
        }
        for (auto& t : threads) t.request_stop();
        threads.clear();  // joins; those tasks may have started more
    }
}

std::size_t TaskPool::started() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

namespace {
std::filesystem::path fresh_folder() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path() /
                ("tallymere-app-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    return base;
}
}  // namespace

TestApp::TestApp() : app(std::make_shared<App>(shell)), folder(fresh_folder()), now_{1735689600, 0} {
    app->data_folder = folder;
    app->clock = [this] { return now(); };
    app->ui_language = [this] { return ui_language; };
    app->claude_code_version = std::make_shared<ClaudeCodeVersion>();
    app->probe_claude_version = [this] {
        ++probes;
        return std::string("2.0.1");
    };
    answer = [this](const AppConfig& config) {
        FetchResults results;
        if (config.claude_enabled) results.claude = ok_usage(ToolKind::Claude, 10, 20, now());
        if (config.codex_enabled) results.codex = ok_usage(ToolKind::Codex, 30, 40, now());
        return results;
    };
    app->fetch = [this](const AppConfig& config, const std::string& version) {
        std::function<FetchResults(const AppConfig&)> script;
        {
            std::lock_guard lock(mutex_);
            fetches_.push_back({config, version});
            script = answer;
        }
        return script(config);
    };
    app->spawn = [this](Task task) { tasks.spawn(std::move(task)); };
    app->obtain_updater = []() -> std::expected<std::shared_ptr<UpdateService>, std::string> {
        return std::unexpected(std::string("no update service in this test"));
    };
    app->update_log = [this](const std::string& line) {
        std::lock_guard lock(mutex_);
        update_lines_.push_back(line);
        lines_changed_.notify_all();
    };
}

std::vector<std::string> TestApp::update_lines() const {
    std::lock_guard lock(mutex_);
    return update_lines_;
}

bool TestApp::wait_for_update_lines(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return lines_changed_.wait_for(lock, limit, [&] { return update_lines_.size() >= count; });
}

TestApp::~TestApp() {
    tasks.join_all();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void TestApp::set_now(UtcTime t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

void TestApp::advance(std::int64_t seconds) {
    std::lock_guard lock(mutex_);
    now_ = add_seconds(now_, seconds);
}

UtcTime TestApp::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::vector<FetchCall> TestApp::fetches() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}

void TestApp::store_config(const AppConfig& config) const {
    if (auto saved = save_config(folder, config); !saved) ADD_FAILURE() << saved.error();
}

AppConfig TestApp::stored_config() const { return load_config(folder); }

PendingCall make_call(std::string command, std::optional<nlohmann::json> args) {
    PendingCall pending;
    pending.call.command = std::move(command);
    pending.call.args = std::move(args);
    auto answered = std::make_shared<std::atomic<int>>(0);
    pending.call.answer = [promise = pending.promise, answered](Answer answer) {
        // A second answer is a fault: make it visible.
        if (answered->fetch_add(1) == 0) {
            promise->set_value(std::move(answer));
        } else {
            ADD_FAILURE() << "call answered twice";
        }
    };
    return pending;
}

Answer answer_of(PendingCall& call) {
    if (call.future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer for " << call.call.command;
        return Answer::reject("<no answer>");
    }
    return call.future.get();
}

ToolUsage ok_usage(ToolKind tool, double five_hour, double weekly, UtcTime at) {
    ToolUsage u;
    u.tool = tool;
    u.plan = tool == ToolKind::Claude ? "max" : "plus";
    u.five_hour = {five_hour, add_seconds(at, 3600), 18000};
    u.weekly = {weekly, add_seconds(at, 86400), 604800};
    u.status = ToolStatus::ok();
    u.fetched_at = at;
    return u;
}

ToolUsage status_usage(ToolKind tool, ToolStatus status, UtcTime at) {
    ToolUsage u;
    u.tool = tool;
    u.five_hour = {0.0, at, 18000};
    u.weekly = {0.0, at, 604800};
    u.status = std::move(status);
    u.fetched_at = at;
    return u;
}

}  // namespace tallymere::app::testing
