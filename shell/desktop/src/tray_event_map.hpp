#pragma once
// What a tray activation means to the application.
#include <optional>

#include <QSystemTrayIcon>

#include <tallymere/app/shell.hpp>

namespace tallymere::desktop {

// Qt reports finished clicks only, so every click maps to a released button.
// Absent for reasons the application has no event for.
std::optional<app::TrayIconEvent> tray_icon_event(QSystemTrayIcon::ActivationReason reason);

}  // namespace tallymere::desktop
