#pragma once
// A plain widget standing in for window "main" where no web view is wanted.
#include <QWidget>

#include "window_control.hpp"

namespace tallymere::desktop {

class PlaceholderWindow : public WindowControl {
public:
    explicit PlaceholderWindow(const QString& title);
    bool is_visible() const override;
    void show() override;
    void hide() override;
    void focus() override;
    void set_always_on_top(bool on) override;
    QWidget& widget() { return widget_; }

private:
    QWidget widget_;
};

}  // namespace tallymere::desktop
