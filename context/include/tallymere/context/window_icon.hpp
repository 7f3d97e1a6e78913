#pragma once
// The default window icon, also used by the tray.
#include <span>

namespace tallymere::context {

// Straight (not premultiplied) RGBA, 8 bits a channel, rows from the top.
struct WindowIcon {
    std::span<const unsigned char> rgba;  // constant data of the program, width * height * 4 bytes
    unsigned width = 0;
    unsigned height = 0;
};

WindowIcon default_window_icon();

}  // namespace tallymere::context
