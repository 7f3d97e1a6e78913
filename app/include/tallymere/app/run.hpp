#pragma once
// The program's start-up.
#include "tallymere/app/runtime.hpp"

namespace tallymere::app {

// Builds and runs the application; returns the process exit code: the one
// the application asked for, or 101 after a fatal start-up stop, whose
// message is then on standard error.
int run(Runtime& runtime);

}  // namespace tallymere::app
