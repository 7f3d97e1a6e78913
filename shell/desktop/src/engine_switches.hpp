#pragma once
// Chromium switches that keep the web engine's helper processes small for
// one local page and keep WebRTC off the network. The engine reads its switches from
// QTWEBENGINE_CHROMIUM_FLAGS; a user's own flags there come later and win.
namespace tallymere::desktop {

// Before the QApplication is made (the engine reads its flags once).
void add_engine_switches();

}  // namespace tallymere::desktop
