#pragma once
// Window "main" of the web-view shell, as the desktop shell drives it.
#include <memory>

#include <tallymere/shell/webview/main_window.hpp>

#include "window_control.hpp"

namespace tallymere::desktop {

class WebviewWindow : public WindowControl {
public:
    // Creates the window without its page: the web engine starts with
    // start_page(). `context` must outlive the window.
    explicit WebviewWindow(const context::AppContext& context);
    void start_page();
    bool is_visible() const override;
    void show() override;
    void hide() override;
    void focus() override;
    void set_always_on_top(bool on) override;
    shell::MainWindow& window() { return *window_; }

private:
    std::unique_ptr<shell::MainWindow> window_;
};

}  // namespace tallymere::desktop
