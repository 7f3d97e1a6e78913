#pragma once
// Notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), under the program's
// own name, icon and desktop entry.
#include <functional>

#include <QImage>
#include <QString>

namespace tallymere::desktop {

struct NotificationIdentity {
    QString app_name;       // "Tallymere"
    QString desktop_entry;  // the launcher's name without ".desktop"
    QString icon_name;      // the installed icon's theme name
    QImage image;           // sent along, for a program that is not installed
};

class DesktopNotifications {
public:
    explicit DesktopNotifications(NotificationIdentity identity);

    // Main thread. True while the service runs on the session bus or the bus
    // can start it; asked anew for every notification, since it may come and go.
    bool available() const;
    // Main thread; returns at once. `failed` runs on the main thread when the
    // service answers with an error or not at all.
    void send(const QString& title, const QString& body, std::function<void()> failed) const;

private:
    NotificationIdentity identity_;
};

}  // namespace tallymere::desktop
