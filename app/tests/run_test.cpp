#include <gtest/gtest.h>

#include <pthread.h>

#include <filesystem>
#include <stdexcept>

#include "support/fake_shell.hpp"
#include "tallymere/app/run.hpp"

namespace tallymere::app {
namespace {

using testing::FakeShell;

// Records what run asks for; the event loop runs the set-up hook and ends
// with `exit_code`, as the Qt runtime does.
class FakeRuntime : public Runtime {
public:
    FakeShell fake_shell;
    std::vector<std::string> steps;
    std::vector<ServiceRegistration> services;
    InvokeHandler handler;
    SetupHook hook;
    std::function<ContextInfo()> context = [] { return ContextInfo{"Tallymere", "1.1.1"}; };
    std::size_t context_stack = 0;
    std::expected<int, std::string> loop_result = 0;
    bool run_hook = false;

    Shell& shell() override { return fake_shell; }
    void register_service(ServiceRegistration service) override {
        steps.push_back("service " + service.name);
        services.push_back(std::move(service));
    }
    void set_invoke_handler(InvokeHandler h) override {
        steps.push_back("invoke handler");
        handler = std::move(h);
    }
    void set_setup_hook(SetupHook h) override {
        steps.push_back("setup hook");
        hook = std::move(h);
    }
    ContextInfo build_context() override {
        steps.push_back("context");
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &context_stack);
            pthread_attr_destroy(&attr);
        }
        return context();
    }
    std::expected<int, std::string> run_event_loop() override {
        steps.push_back("event loop");
        if (run_hook && hook && !hook()) return 101;
        return loop_result;
    }
};

TEST(Run, RegistersEverythingInOrderThenBuildsTheContextOnABigStack) {
    FakeRuntime runtime;
    runtime.loop_result = std::unexpected(std::string("no display"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(runtime), 101);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while running the application: no display\n");
    const std::vector<std::string> expected = {
        "service single-instance", "service opener", "service store", "service autostart", "service updater",
        "service notification", "invoke handler", "setup hook", "context", "event loop",
    };
    EXPECT_EQ(runtime.steps, expected);
    EXPECT_GE(runtime.context_stack, 8u * 1024 * 1024);
    EXPECT_TRUE(runtime.services[0].on_second_instance);
    EXPECT_TRUE(runtime.services[1].open_page_links);
    EXPECT_TRUE(runtime.services[3].autostart_args.empty());

    // The hooks reach the application: a second launch shows the window,
    // and the dispatcher takes the seven commands only.
    runtime.services[0].on_second_instance({"tallymere"}, "/");
    EXPECT_EQ(runtime.fake_shell.calls(), (std::vector<std::string>{"show_main_window", "focus_main_window"}));
    Invocation unknown{"nope", nlohmann::json::object(), [](Answer) {}};
    EXPECT_FALSE(runtime.handler(unknown));
}

TEST(Run, AFailedContextStopsWith101) {
    for (bool with_message : {true, false}) {
        FakeRuntime runtime;
        runtime.context = [with_message]() -> ContextInfo {
            if (with_message) throw std::runtime_error("bad icon");
            throw 42;
        };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(runtime), 101);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  with_message ? "the generated context failed during creation: bad icon\n"
                               : "the generated context failed during creation\n");
        EXPECT_EQ(runtime.steps.back(), "context") << "the event loop never ran";
    }
}

// Keeps the child's settings store away from the user's own.
void use_scratch_data_home() {
    auto folder = std::filesystem::temp_directory_path() / "tallymere-run-test";
    std::filesystem::create_directories(folder);
    ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

TEST(RunDeathTest, EndsTheProcessWithTheCodeTheLoopReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_scratch_data_home();
            FakeRuntime runtime;
            runtime.loop_result = 0;
            run(runtime);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RunDeathTest, ASetupFailureIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            use_scratch_data_home();
            FakeRuntime runtime;
            runtime.run_hook = true;
            runtime.fake_shell.fail("create_tray_icon");
            run(runtime);
        },
        ::testing::ExitedWithCode(101), "Failed to setup app: create_tray_icon failed");
}

}  // namespace
}  // namespace tallymere::app
