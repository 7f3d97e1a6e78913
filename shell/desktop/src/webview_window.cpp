#include "webview_window.hpp"

#include <QApplication>

namespace tallymere::desktop {

WebviewWindow::WebviewWindow(const context::AppContext& context)
    : window_(std::make_unique<shell::MainWindow>(context)) {
    // Every size of the icon the desktop integration set, not only the built-in one.
    if (!QApplication::windowIcon().isNull()) window_->setWindowIcon(QApplication::windowIcon());
}

bool WebviewWindow::is_visible() const { return window_->is_window_visible(); }

void WebviewWindow::show() { window_->show_window(); }

void WebviewWindow::hide() { window_->hide_window(); }

void WebviewWindow::focus() { window_->focus_window(); }

void WebviewWindow::set_always_on_top(bool on) { window_->set_always_on_top(on); }

}  // namespace tallymere::desktop
