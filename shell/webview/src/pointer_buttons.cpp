#include "pointer_buttons.hpp"

#include <QGuiApplication>

#include <cstdlib>

#ifdef TALLYMERE_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace tallymere::shell {

bool primary_button_held() {
#ifdef TALLYMERE_HAVE_XCB
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (screen) {
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
            if (reply) {
                const bool held = (reply->mask & XCB_BUTTON_MASK_1) != 0;
                std::free(reply);
                return held;
            }
        }
    }
#endif
    return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

}  // namespace tallymere::shell
