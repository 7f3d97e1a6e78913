#include "placeholder_window.hpp"

namespace tallymere::desktop {

PlaceholderWindow::PlaceholderWindow(const QString& title)
    : widget_(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    widget_.setWindowTitle(title);
    widget_.setFixedSize(320, 400);
}

bool PlaceholderWindow::is_visible() const { return widget_.isVisible(); }

void PlaceholderWindow::show() { widget_.show(); }

void PlaceholderWindow::hide() { widget_.hide(); }

void PlaceholderWindow::focus() {
    widget_.raise();
    widget_.activateWindow();
}

void PlaceholderWindow::set_always_on_top(bool on) {
    if (widget_.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool was_visible = widget_.isVisible();
    // Changing window flags re-creates the native window, which hides it.
    widget_.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (was_visible) widget_.show();
}

}  // namespace tallymere::desktop
