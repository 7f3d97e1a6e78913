#include "tallymere/app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "stack_thread.hpp"
#include "tallymere/app/app.hpp"
#include "tallymere/app/commands.hpp"
#include "tallymere/app/setup.hpp"

namespace tallymere::app {
namespace {

constexpr int fatal_exit_code = 101;
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

int fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    return fatal_exit_code;
}

void register_services(Runtime& runtime, const AppHandle& app) {
    ServiceRegistration single{ServiceKind::SingleInstance, "single-instance", {}, false, {}};
    single.on_second_instance = [app](const std::vector<std::string>& args, const std::string& cwd) {
        on_second_instance(app, args, cwd);
    };
    runtime.register_service(std::move(single));
    runtime.register_service({ServiceKind::LinkOpener, "opener", {}, true, {}});
    runtime.register_service({ServiceKind::Store, "store", {}, false, {}});
    runtime.register_service({ServiceKind::Autostart, "autostart", {}, false, {}});
    runtime.register_service({ServiceKind::Updater, "updater", {}, false, {}});
    runtime.register_service({ServiceKind::Notifications, "notification", {}, false, {}});
}

}  // namespace

int run(Runtime& runtime) {
    auto app = std::make_shared<App>(runtime.shell());
    register_services(runtime, app);
    runtime.set_invoke_handler([app](Invocation& call) { return invoke_handler(app, call); });
    runtime.set_setup_hook([app]() -> std::expected<void, std::string> {
        auto done = setup_app(app);
        if (!done) (void)fatal("Failed to setup app: " + done.error());
        return done;
    });

    ContextInfo context;
    std::string context_failure;
    bool context_failed = false;
    auto started = run_on_stack_thread(context_stack_bytes, "tallymere-ctx", [&] {
        try {
            context = runtime.build_context();
        } catch (const std::exception& e) {
            context_failed = true;
            context_failure = e.what();
        } catch (...) {
            context_failed = true;
        }
    });
    if (!started) return fatal("unable to create thread with 8MiB stack: " + started.error());
    if (context_failed) {
        return fatal("the generated context failed during creation" +
                     (context_failure.empty() ? std::string() : ": " + context_failure));
    }
    if (!context.product_name.empty()) app->product_name = context.product_name;
    app->updater_settings = {context.updater_endpoints, context.updater_pubkey, context.version};
    app->program_args = runtime.program_arguments();

    auto code = runtime.run_event_loop();
    if (!code) return fatal("error while running the application: " + code.error());
    // Detached tasks may still be using the shell: end the process here
    // rather than unwind the runtime under them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(*code);
}

}  // namespace tallymere::app
