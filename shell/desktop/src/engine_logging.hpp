#pragma once
// Keeps the web engine's diagnostics off standard error, where the program
// writes only its "[updater] " lines and fatal messages. Qt's own logging
// rules (QT_LOGGING_RULES, QT_LOGGING_CONF) and the engine's flags in
// QTWEBENGINE_CHROMIUM_FLAGS still turn them on.
namespace tallymere::desktop {

// Before the QApplication is made (the engine reads its flags once).
void quiet_engine_logging();

}  // namespace tallymere::desktop
