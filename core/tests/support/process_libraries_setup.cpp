// Sets up libcurl and libsodium before main, while the test program has only
// one thread, as the program's own main does.
#include <cstdio>
#include <cstdlib>

#include "tallymere/core/process_libraries.hpp"

namespace {

[[maybe_unused]] const bool ready = [] {
    if (tallymere::initialise_process_libraries()) return true;
    std::fputs("cannot set up the process-wide libraries\n", stderr);
    std::abort();
}();

}  // namespace
