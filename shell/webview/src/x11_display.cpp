#include "x11_display.hpp"

#ifdef TALLYMERE_HAVE_XCB
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

namespace tallymere::shell {

xcb_connection_t* x11_connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t x11_root(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return XCB_WINDOW_NONE;
    return screen->root;
}

}  // namespace tallymere::shell
#endif
