#pragma once
// Hands an address the page may open to the desktop's own opener.
#include <QUrl>

namespace tallymere::shell {

// Starts the desktop's opener for `url` and returns whether it started. On
// X11 and Wayland desktops that is `xdg-open` from PATH, run apart from us
// with its input, output and error on the null device: it and the browser it
// starts write diagnostics of their own, which have no place in ours. Where
// there is no xdg-open (and on Windows) Qt's own opener is used.
bool open_with_desktop(const QUrl& url);

}  // namespace tallymere::shell
