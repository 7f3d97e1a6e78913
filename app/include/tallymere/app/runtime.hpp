#pragma once
// What app::run needs from the desktop side. The Qt shell implements it;
// main() builds one and returns app::run(runtime).
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "tallymere/app/invocation.hpp"
#include "tallymere/app/shell.hpp"

namespace tallymere::app {

enum class ServiceKind {
    SingleInstance,  // on_second_instance is set
    LinkOpener,      // open_page_links is set: links clicked in the page open outside
    Store,
    Autostart,       // autostart_args: extra arguments for the started program (none)
    Updater,
    Notifications,
};

// Called in the running instance when the program is launched again.
using SecondInstanceHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

struct ServiceRegistration {
    ServiceKind kind;
    std::string name;  // "single-instance", "opener", "store", "autostart", "updater", "notification"
    SecondInstanceHandler on_second_instance;  // SingleInstance only
    bool open_page_links = false;              // LinkOpener only
    std::vector<std::string> autostart_args;   // Autostart only
};

// Run once on the main thread when the event loop is ready and window "main"
// exists (hidden). An error has already been written to standard error; the
// runtime then ends the event loop (and so run_event_loop) with exit code 101.
using SetupHook = std::function<std::expected<void, std::string>()>;

// What the application needs of the built-in context.
struct ContextInfo {
    std::string product_name;  // "Tallymere"
    std::string version;       // "1.1.1", the package version
    std::vector<std::string> updater_endpoints{};  // the update feed's manifest
    std::string updater_pubkey{};                  // base64 of a minisign public key file
};

class Runtime {
public:
    virtual ~Runtime() = default;

    // Valid for the whole life of the runtime. Before the event loop has
    // created window "main" and the tray icon, the window and tray calls
    // report them absent.
    virtual Shell& shell() = 0;

    // Called in this order, once each, before build_context.
    virtual void register_service(ServiceRegistration service) = 0;
    virtual void set_invoke_handler(InvokeHandler handler) = 0;
    virtual void set_setup_hook(SetupHook hook) = 0;

    // Builds the built-in application context and keeps it for
    // run_event_loop. Called on a thread of its own with an 8 MiB stack; a
    // thrown exception means the build failed.
    virtual ContextInfo build_context() = 0;

    // The program's own command-line arguments, without the program name.
    virtual std::vector<std::string> program_arguments() { return {}; }

    // Builds the application with the context; a second launch hands its
    // arguments and working folder to the running instance here and returns
    // 0. Otherwise creates window "main" (hidden), runs the set-up hook when
    // the loop is ready, and runs the event loop on the calling (main) thread
    // until the application exits; returns the exit code asked for. An error
    // text when the loop cannot be started. Remove the tray icon before
    // returning: app::run ends the process right after, without destroying
    // the runtime.
    virtual std::expected<int, std::string> run_event_loop() = 0;
};

}  // namespace tallymere::app
