#pragma once
// What the shell needs of window "main"; called on the main thread only.
#include <string>

namespace tallymere::desktop {

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool is_visible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Raises the window and gives it the keyboard focus.
    virtual void focus() = 0;
    virtual void set_always_on_top(bool on) = 0;
};

}  // namespace tallymere::desktop
