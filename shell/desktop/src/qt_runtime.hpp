#pragma once
// The desktop side of the program's start-up: services, the built-in
// context, window "main", the single-instance claim and the event loop.
#include <memory>
#include <optional>
#include <vector>

#include <tallymere/app/runtime.hpp>
#include <tallymere/context/app_context.hpp>

#include "qt_shell.hpp"

namespace tallymere::desktop {

class SingleInstance;
class WindowControl;

class QtRuntime : public app::Runtime {
public:
    // Constructed on the main thread after the QApplication.
    QtRuntime();
    ~QtRuntime() override;

    app::Shell& shell() override { return shell_; }
    void register_service(app::ServiceRegistration service) override;
    void set_invoke_handler(app::InvokeHandler handler) override;
    void set_setup_hook(app::SetupHook hook) override;
    app::ContextInfo build_context() override;
    std::vector<std::string> program_arguments() override;
    std::expected<int, std::string> run_event_loop() override;

    QtShell& qt_shell() { return shell_; }

private:
    void create_main_window();

    QtShell shell_;
    std::vector<app::ServiceRegistration> services_;
    app::InvokeHandler invoke_handler_;
    app::SetupHook setup_hook_;
    std::optional<context::AppContext> context_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<WindowControl> window_;
};

}  // namespace tallymere::desktop
