#include "pointer_buttons.hpp"

#include <QGuiApplication>

#include <cstdlib>

#include "x11_display.hpp"

namespace tallymere::shell {

bool primary_button_held() {
#ifdef TALLYMERE_HAVE_XCB
    if (xcb_connection_t* connection = x11_connection()) {
        if (const xcb_window_t root = x11_root(connection); root != XCB_WINDOW_NONE) {
            xcb_query_pointer_reply_t* reply =
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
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
