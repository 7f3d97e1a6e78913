#pragma once
// The program's start-up.
#include "tallymere/app/runtime.hpp"

namespace tallymere::app {

// Builds and runs the application. Once the event loop has returned, ends
// the process with the exit code asked for (std::quick_exit: detached tasks
// may still be using the shell, so nothing is unwound under them). Returns
// only after a fatal start-up stop, with 101; its message is then on
// standard error.
int run(Runtime& runtime);

}  // namespace tallymere::app
