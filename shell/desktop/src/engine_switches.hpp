#pragma once
// Chromium switches that keep the web engine's helper processes small for
// one local page, keep WebRTC off UDP and give the engine no way out over
// TCP (a proxy that refuses every connection). The engine reads its switches
// from QTWEBENGINE_CHROMIUM_FLAGS; a user's own flags there come later and
// win.
#include <optional>
#include <string>

namespace tallymere::desktop {

// Before the QApplication is made (the engine reads its flags once), while
// this is the only thread: also puts in place the variables the engine sets
// later, when other threads read the environment.
void add_engine_switches();

// Why the engine would end the program at its start, if it would: as root
// with its sandbox on, it exits at once with its reason at a log level we
// keep quiet. Once the QApplication exists (it reads the engine's
// arguments).
std::optional<std::string> engine_start_refusal();

}  // namespace tallymere::desktop
