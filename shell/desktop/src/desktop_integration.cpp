#include "desktop_integration.hpp"

#include <memory>

#include <QApplication>

#include "app_icon.hpp"
#include "desktop_notifications.hpp"
#include "qt_shell.hpp"

namespace tallymere::desktop {

void integrate_with_desktop(QtShell& shell, const context::AppContext& context) {
    const QString product = QString::fromStdString(context.identity.product_name);
    const QString identifier = QString::fromStdString(context.identity.identifier);
    // The name shown; the application name is the identifier (qt_runtime.cpp).
    QGuiApplication::setApplicationDisplayName(product);
    // The launcher and the icon are installed under the identifier.
    QGuiApplication::setDesktopFileName(identifier);

    const QIcon icon = application_icon(context.default_window_icon);
    QApplication::setWindowIcon(icon);
    // The launcher's icon name, so trays draw the installed theme icon.
    shell.set_default_icon_sizes(tray_icon(identifier, icon));
    shell.follow_tray_hosts();
    shell.set_desktop_notifications(std::make_shared<DesktopNotifications>(
        NotificationIdentity{product, identifier, identifier, application_image()}));
}

}  // namespace tallymere::desktop
