#include "tallymere/app/app.hpp"

#include <thread>

#include "tallymere/app/update.hpp"
#include "tallymere/core/fetch.hpp"
#include "tallymere/core/language.hpp"
#include "tallymere/core/store.hpp"
#include "tallymere/platform/platform.hpp"

namespace tallymere::app {

App::App(Shell& s)
    : shell(s),
      data_folder(default_data_folder()),
      fetch([](const AppConfig& config, const std::string& version) { return fetch_all(config, version); }),
      probe_claude_version([] { return tallymere::claude_code_version(); }),
      clock(utc_now),
      ui_language(platform::first_preferred_ui_language),
      spawn([](Task task) { std::jthread(std::move(task)).detach(); }),
      obtain_updater([this] { return feed_update_service(updater_settings, program_args); }),
      install_update([this](const PendingUpdate& update) { return install_held_update(*this, update); }),
      update_log(write_updater_line) {}

bool english_for(const App& app, const std::string& preference) {
    return is_english(preference, app.ui_language());
}

}  // namespace tallymere::app
