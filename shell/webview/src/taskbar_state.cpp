#include "taskbar_state.hpp"

#ifdef TALLYMERE_HAVE_XCB
#include <cstdlib>
#include <cstring>
#include <vector>

#include "x11_display.hpp"
#endif

namespace tallymere::shell {

#ifdef TALLYMERE_HAVE_XCB
namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

struct States {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t skip_taskbar = XCB_ATOM_NONE;
};

States states(xcb_connection_t* connection) {
    return {atom(connection, "_NET_WM_STATE"), atom(connection, "_NET_WM_STATE_SKIP_TASKBAR")};
}

}  // namespace

void skip_taskbar_before_map(WId window) {
    xcb_connection_t* connection = x11_connection();
    if (!connection || !window) return;
    const States names = states(connection);
    if (names.state == XCB_ATOM_NONE || names.skip_taskbar == XCB_ATOM_NONE) return;
    const auto id = static_cast<xcb_window_t>(window);

    std::vector<xcb_atom_t> held;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, names.state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            held.assign(values, values + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
    }
    for (xcb_atom_t a : held)
        if (a == names.skip_taskbar) return;
    held.push_back(names.skip_taskbar);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, names.state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(held.size()), held.data());
    xcb_flush(connection);
}

void skip_taskbar_while_mapped(WId window) {
    xcb_connection_t* connection = x11_connection();
    if (!connection || !window) return;
    const States names = states(connection);
    const xcb_window_t root = x11_root(connection);
    if (root == XCB_WINDOW_NONE || names.state == XCB_ATOM_NONE || names.skip_taskbar == XCB_ATOM_NONE) return;

    // The message window managers take from a mapped window: sent to the
    // root, 1 = add, the state, no second state, 1 = asked by the program.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = names.state;
    message.data.data32[0] = 1;
    message.data.data32[1] = names.skip_taskbar;
    message.data.data32[2] = 0;
    message.data.data32[3] = 1;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

#else

void skip_taskbar_before_map(WId) {}
void skip_taskbar_while_mapped(WId) {}

#endif

}  // namespace tallymere::shell
