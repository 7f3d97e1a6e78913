// Tallymere: a tray application for the usage of two coding assistants.
#include <QApplication>

#include <tallymere/app/run.hpp>
#include <tallymere/shell/webview/app_scheme.hpp>

#include "engine_logging.hpp"
#include "qt_runtime.hpp"

int main(int argc, char** argv) {
    // The web engine takes its schemes only before the application exists.
    tallymere::shell::register_app_scheme();
    tallymere::desktop::quiet_engine_logging();
    QApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    tallymere::desktop::QtRuntime runtime;
    return tallymere::app::run(runtime);
}
