#pragma once
// The application's own X connection, for the few things Qt does not ask
// the X server itself. Only where the build has xcb (TALLYMERE_HAVE_XCB).
#ifdef TALLYMERE_HAVE_XCB
#include <xcb/xcb.h>

namespace tallymere::shell {

// Qt's connection, or null when Qt runs on another platform (Wayland).
xcb_connection_t* x11_connection();

// The root window of the connection's first screen; XCB_WINDOW_NONE when
// there is none.
xcb_window_t x11_root(xcb_connection_t* connection);

}  // namespace tallymere::shell
#endif
