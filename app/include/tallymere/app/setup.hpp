#pragma once
// Set-up of the desktop shell once the event loop is ready.
#include <expected>
#include <string>
#include <vector>

#include "tallymere/app/app.hpp"

namespace tallymere::app {

// Builds the tray and its menu, applies the window settings, registers the
// shared state and starts the update and poll loops. Main thread.
std::expected<void, std::string> setup_app(const AppHandle& app);

// A second launch: show and focus window "main".
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace tallymere::app
