#pragma once
// The set-up that libcurl (with its TLS library) and libsodium need once per
// process. Their set-up reads the environment and is not safe while other
// threads run, so it belongs at the very start of main, before anything
// (the desktop toolkit, the web engine, our own tasks) starts a thread.
#include <expected>
#include <string>

namespace tallymere {

// Safe to call again; only the first call does the work. An error text when
// a library could not be set up.
std::expected<void, std::string> initialise_process_libraries();

// Whether initialise_process_libraries() has succeeded. HTTP requests are
// refused until then rather than letting libcurl set itself up lazily on
// whichever thread asks first.
bool process_libraries_initialised();

}  // namespace tallymere
