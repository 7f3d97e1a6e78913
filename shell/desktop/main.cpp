// Tallymere: a tray application for the usage of two coding assistants.
#include <string>
#include <vector>

#include <QApplication>

#include <tallymere/app/run.hpp>
#include <tallymere/shell/webview/app_scheme.hpp>

#include "engine_switches.hpp"
#include "qt_runtime.hpp"

int main(int argc, char** argv) {
    // The web engine takes its schemes only before the application exists.
    tallymere::shell::register_app_scheme();
    std::vector<std::string> switches = tallymere::desktop::engine_switches();
    std::vector<char*> args(argv, argv + argc);
    for (auto& s : switches) args.push_back(s.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication qapp(count, args.data());
    QApplication::setQuitOnLastWindowClosed(false);
    tallymere::desktop::QtRuntime runtime;
    return tallymere::app::run(runtime);
}
