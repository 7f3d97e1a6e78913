#pragma once
// The program's icon in every size it ships: the built-in 32 x 32 image and
// the larger ones from icons/, so HiDPI panels and windows get a sharp one.
#include <QIcon>

#include <tallymere/context/window_icon.hpp>

namespace tallymere::desktop {

// Every size the package installs (16 to 256 px).
QIcon application_icon(const context::WindowIcon& builtin);
// The tray's icon: `bundled`, named `theme_name` (QIcon::name(), which tray
// hosts look up) when the icon theme has an icon of that name.
QIcon tray_icon(const QString& theme_name, const QIcon& bundled);
// The largest size, for notifications.
QImage application_image();

}  // namespace tallymere::desktop
