// Tallymere: a tray application for the usage of two coding assistants.
#include <QApplication>

#include <cstdio>

#include <tallymere/app/run.hpp>
#include <tallymere/context/app_context.hpp>
#include <tallymere/core/process_libraries.hpp>
#include <tallymere/core/updater/install_step.hpp>
#include <tallymere/shell/webview/app_scheme.hpp>

#include "engine_logging.hpp"
#include "engine_switches.hpp"
#include "qt_runtime.hpp"

int main(int argc, char** argv) {
    // First of all, while this is the only thread: libcurl's and libsodium's
    // set-up reads the environment, which the web engine changes once it runs
    // beside threads of its own.
    if (auto ready = tallymere::initialise_process_libraries(); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 101;
    }
    // The root side of an update install, started by the program itself
    // through pkexec: no desktop, no web engine, only the built-in key.
    if (tallymere::updater::is_install_step(argc, argv)) {
        const auto pubkey = tallymere::context::build_context(tallymere::context::embedded_files()).updater().pubkey;
        return tallymere::updater::run_install_step(argc, argv, pubkey);
    }
    // The web engine takes its schemes only before the application exists.
    tallymere::shell::register_app_scheme();
    tallymere::desktop::quiet_engine_logging();
    tallymere::desktop::add_engine_switches();
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tallymere::desktop::QtRuntime runtime;
    return tallymere::app::run(runtime);
}
