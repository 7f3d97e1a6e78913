#pragma once
// Starting detached tasks with a copy of the application handle.
#include <exception>
#include <utility>

#include "tallymere/app/app.hpp"

namespace tallymere::app {

// Starts `body(app)` detached; false when no thread could be started.
template <class Body>
bool start_task(const AppHandle& app, Body body) {
    try {
        app->spawn([app, body = std::move(body)](std::stop_token stop) mutable {
            if constexpr (std::is_invocable_v<Body&, const AppHandle&, std::stop_token>) {
                body(app, stop);
            } else {
                body(app);
            }
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tallymere::app
