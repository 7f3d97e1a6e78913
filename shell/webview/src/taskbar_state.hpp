#pragma once
// Keeping a window out of taskbars on X11, asked by the window itself.
//
// Qt's tool windows are of the utility type, which some window managers
// leave out of taskbars on their own and others do not: the window states
// `_NET_WM_STATE_SKIP_TASKBAR` as well. Elsewhere the tool type is all there
// is, and these do nothing.

#include <QWindow>

namespace tallymere::shell {

// A native window about to map: adds the state to its `_NET_WM_STATE`,
// keeping the states already there (Qt adds its own to them when it maps).
void skip_taskbar_before_map(WId window);

// A mapped window: asks the window manager to add the state, as a mapped
// window's state is the manager's to change.
void skip_taskbar_while_mapped(WId window);

}  // namespace tallymere::shell
