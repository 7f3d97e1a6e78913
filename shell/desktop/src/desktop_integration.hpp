#pragma once
// The program's place on the desktop: the name and icons the desktop shows,
// notifications through the desktop's service, and tray hosts that start
// after the program.
#include <tallymere/context/app_context.hpp>

namespace tallymere::desktop {

class QtShell;

// Main thread, once the QApplication exists and before any tray icon is made.
void integrate_with_desktop(QtShell& shell, const context::AppContext& context);

}  // namespace tallymere::desktop
