#pragma once
// The program's icon in every size it ships: the built-in 32 x 32 image and
// the larger ones from icons/, so HiDPI panels and windows get a sharp one.
#include <QIcon>

#include <tallymere/context/window_icon.hpp>

namespace tallymere::desktop {

QIcon application_icon(const context::WindowIcon& builtin);
// The largest size, for notifications.
QImage application_image();

}  // namespace tallymere::desktop
