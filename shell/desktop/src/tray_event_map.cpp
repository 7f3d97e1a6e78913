#include "tray_event_map.hpp"

namespace tallymere::desktop {

using app::ButtonState;
using app::MouseButton;
using app::TrayIconEvent;
using Kind = app::TrayIconEvent::Kind;

std::optional<TrayIconEvent> tray_icon_event(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return TrayIconEvent{Kind::Click, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::DoubleClick:
            return TrayIconEvent{Kind::DoubleClick, MouseButton::Left, ButtonState::Up};
        case QSystemTrayIcon::MiddleClick:
            return TrayIconEvent{Kind::Click, MouseButton::Middle, ButtonState::Up};
        case QSystemTrayIcon::Context:
            return TrayIconEvent{Kind::Click, MouseButton::Right, ButtonState::Up};
        case QSystemTrayIcon::Unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace tallymere::desktop
